// The projection report frxEstandar rendered to PDF from in-memory datasets.
#include "pdftext.h"
#include "preparedreport.h"
#include "projectionfixture.h"
#include "reportengine.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Renders the projection template to one PDF and checks the pages' texts, amounts, dates and the
// positions of words on paper. The report is built once, in initTestCase(), from three headers
// held in memory; its text is then read back by page and by word with poppler's tools. The tests
// share these results and only read them, so they can run in any order, but a change to the
// headers affects many of them. This constant is the distance in millimetres by which a measured
// edge may miss its expected place.
constexpr qreal HalfMm = 0.5;

}  // namespace

class TstProjection : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; a skip or a failure here keeps all of them from running. The
    // order matters: headers are added and bound first, then the handler, currency and print time
    // are set, because the export uses them all.
    void initTestCase()
    {
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());

        // Both lists, neither list, and a novelty list longer than a page.
        ProjectionFixture::Header both{79123456,
                                       u"CT-001      "_s,
                                       u"  PEREZ GOMEZ "_s,
                                       u"JUAN CARLOS  "_s,
                                       u"R01  "_s,
                                       u"RENUNCIA VOLUNTARIA"_s,
                                       QDateTime(QDate(2024, 3, 25), QTime(0, 0)),
                                       {},
                                       {}};
        both.novelties = {ProjectionFixture::novelty(0), ProjectionFixture::novelty(1)};
        both.periods = {ProjectionFixture::period(0)};
        m_fx.addHeader(both);
        // Both lists stay empty: this header becomes page index 1, which must show no list titles.
        m_fx.addHeader({52000111,
                        u"CT-002"_s,
                        u"LOPEZ"_s,
                        u"ANA"_s,
                        u"R02"_s,
                        u"DESPIDO"_s,
                        QDateTime(QDate(2024, 1, 5), QTime(0, 0)),
                        {},
                        {}});
        ProjectionFixture::Header longList{
            1010, u"CT-003"_s, u"RUIZ"_s, u"PEDRO"_s, u"R03"_s, u"FIN"_s, QDateTime(QDate(2024, 12, 31), QTime(0, 0)),
            {},   {}};
        // 40 novelties do not fit on one page, so this header fills page indexes 2 and 3. The
        // three periods follow on the last one.
        for (int i = 0; i < 40; ++i)
            longList.novelties << ProjectionFixture::novelty(i);
        for (int i = 0; i < 3; ++i)
            longList.periods << ProjectionFixture::period(i);
        m_fx.addHeader(longList);

        ReportEngine engine(ReportTemplate::load(u":/report/frxEstandar.json"_s));
        m_fx.bind(engine);
        // Answers the two variables the template prints and records every name asked, so that a
        // test can tell if others were requested. Returning false means the name is not known
        // here. The lambda keeps this, which outlives the engine.
        engine.setVariableHandler([this](const QString &name, QVariant &value) {
            m_asked << name;
            if (name == u"gStNomProg") {
                value = u"ZNmPrdef"_s;
                return true;
            }
            if (name == u"gStCodUsua") {
                value = u"ADMIN"_s;
                return true;
            }
            return false;
        });
        // A fixed currency format and print time make the amounts and the hour the same on every
        // machine, whatever its locale and clock.
        engine.setCurrencyFormat(CurrencyFormat{});
        engine.setPrintDateTime(QDateTime(QDate(2024, 4, 1), QTime(10, 30, 15)));
        m_pdf = m_dir.filePath(u"frxEstandar.pdf"_s);
        QVERIFY(engine.exportPdf(m_pdf));
        m_pages = PdfText::pages(m_pdf);
        m_words = PdfText::words(m_pdf);
    }

    void oneHeaderPerPage()
    {
        QCOMPARE(m_pages.size(), 4);
        // One entry per header and in their order: no header was skipped or queried twice, though
        // the third one spans two pages.
        QCOMPARE(m_fx.requeried, (QList<int>{0, 1, 2}));
        const QStringList names = {u"PEREZ GOMEZ JUAN CARLOS"_s, u"LOPEZ ANA"_s, u"RUIZ PEDRO"_s};
        const QList<int> pageOf = {0, 1, 2};
        for (int n = 0; n < names.size(); ++n) {
            // Looks for each name on every page and not just on its own. RUIZ PEDRO, for instance,
            // must be found at index 2 and be missing at 0, 1 and 3, so a header repeated on the
            // continuation page fails too.
            for (int p = 0; p < m_pages.size(); ++p)
                QCOMPARE(m_pages[p].contains(names[n]), p == pageOf[n]);
        }
        // The name is the trimmed surnames and names joined by one blank.
        QVERIFY(!m_pages[0].contains(u"GOMEZ  JUAN"_s));
    }

    void headerWithoutListsStandsAlone()
    {
        const QString &page = m_pages[1];
        QVERIFY(page.contains(u"52000111"_s) && page.contains(u"DESPIDO"_s));
        // An empty list leaves out its heading and column titles as well as its rows. The record
        // count is missing for another reason: it prints on the last page.
        QVERIFY(!page.contains(u"Detalle de"_s));
        QVERIFY(!page.contains(u"Concepto"_s));
        QVERIFY(!page.contains(u"Número de Registros"_s));
    }

    void detailBlocks()
    {
        const QString &page = m_pages[0];
        QVERIFY(page.contains(u"Detalle de Novedades:"_s));
        QVERIFY(page.contains(u"Detalle de Prima Antriguedad"_s));
        // Comes after the two checks above because indexOf() gives -1 for a missing text, which
        // would pass as being first.
        QVERIFY(page.indexOf(u"Detalle de Novedades:"_s) < page.indexOf(u"Detalle de Prima Antriguedad"_s));
        for (const QString &title :
             {u"Cód."_s,   u"Concepto"_s, u"Cant."_s,   u"Valor"_s,  u"Total"_s, u"Saldo"_s,        u"F Pago"_s,
              u"F Real"_s, u"Cod Terc"_s, u"Tercero"_s, u"Est"_s,    u"Dias"_s,  u"Causación"_s,    u"Disfrute"_s,
              u"Acum"_s,   u"Tiem"_s,     u"Dine"_s,    u"Inicio"_s, u"Fin"_s,   u"Observaciones"_s})
            QVERIFY2(page.contains(title), qPrintable(title));
        QVERIFY(page.contains(u"CONCEPTO 100"_s) && page.contains(u"CONCEPTO 101"_s));
        QVERIFY(page.contains(u"TERCERO 1"_s) && page.contains(u"PRIMA 300"_s) && page.contains(u"PERIODO 0"_s));
    }

    void amountsWithTwoDecimals()
    {
        // Value, total and balance of novelty 1: 2469, 4938 and 100.
        const QString &page = m_pages[0];
        for (const QString &amount : {u"$1,234.50"_s, u"$2,469.00"_s, u"$4,938.00"_s, u"$100.00"_s, u"$0.00"_s})
            QVERIFY2(page.contains(amount), qPrintable(amount));
        // Finds an amount printed raw, standing alone between blanks. "$2,469.00" does not match
        // because of its comma, while a bare "2469" or "1234.5" would.
        static const QRegularExpression unformatted(u"(^|\\s)(2469|4938|1234\\.5)(\\s|$)"_s);
        QVERIFY(!unformatted.match(page).hasMatch());
    }

    // One date per header. 25 and 31 cannot be months, so those rows settle the order; 5 January
    // adds the leading zeros, 01/05 and not 1/5.
    void terminationDateMonthFirst_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("date");
        QTest::newRow("25 March") << 0 << u"03/25/2024"_s;
        QTest::newRow("5 January") << 1 << u"01/05/2024"_s;
        QTest::newRow("31 December") << 2 << u"12/31/2024"_s;
    }
    void terminationDateMonthFirst()
    {
        QFETCH(int, page);
        QFETCH(QString, date);
        QVERIFY2(m_pages[page].contains(date), qPrintable(m_pages[page]));
    }

    void longListContinues()
    {
        // The list runs on to the next page under the page header and the
        // repeated column titles, and each novelty prints once.
        const QString &next = m_pages[3];
        QVERIFY(next.contains(u"Maestro Proyección Definitiva"_s));
        QVERIFY(next.contains(u"Página: 4"_s));
        QVERIFY(next.contains(u"Concepto"_s) && next.contains(u"Saldo"_s));
        // The employee's line is not repeated on the continuation page, unlike the page header and
        // the column titles.
        QVERIFY(!next.contains(u"RUIZ PEDRO"_s));
        for (int i = 0; i < 40; ++i) {
            // Numbers run from 100 to 139. The closing blank makes the whole number match and not
            // just the start of a longer one.
            const QString name = u"CONCEPTO %1 "_s.arg(100 + i);
            // A sum of 0 would mean a row lost at the page break, and 2 a row printed on both
            // sides of it.
            QCOMPARE(m_pages[2].count(name) + next.count(name), 1);
        }
        // The third and last period: the second list still prints in full after the first one has
        // crossed the page.
        QVERIFY(next.contains(u"PRIMA 302"_s));
    }

    void everyPageHeaderAndFooter()
    {
        // Goes through all four pages, the continuation included. The page number is the index
        // plus one.
        for (int p = 0; p < m_pages.size(); ++p) {
            const QString &page = m_pages[p];
            for (const QString &text :
                 {u"COMERCIALIZADORA ANDINA DE SERVICIOS S.A."_s, u"NIT: 900123456"_s,
                  u"Nómina - Maestro Proyección Definitiva"_s, u"Fecha: "_s, u"Hora: 10:30:15"_s, u"Zibral: ZNmPrdef"_s,
                  u"Usuario: ADMIN"_s, u"Generado con CNmPrdef"_s, u"Equipo CNmPrdef"_s})
                QVERIFY2(page.contains(text), qPrintable(u"page %1: %2"_s.arg(p + 1).arg(text)));
            QVERIFY(page.contains(u"Página: %1"_s.arg(p + 1)));
        }
        // Only the two printed variables are asked for.
        QCOMPARE(QSet<QString>(m_asked.begin(), m_asked.end()), (QSet<QString>{u"gStNomProg"_s, u"gStCodUsua"_s}));
    }

    void summaryCountsHeaders()
    {
        static const QRegularExpression summary(u"Número de Registros de Detalle:\\s+(\\d+)"_s);
        // Stops before the last page: the summary must appear once, at the end of the report, and
        // not under each header.
        for (int p = 0; p + 1 < m_pages.size(); ++p)
            QVERIFY(!summary.match(m_pages[p]).hasMatch());
        const auto m = summary.match(m_pages.last());
        QVERIFY(m.hasMatch());
        // Three is the number of headers. The detail rows would give another figure: 42 novelties
        // and 4 periods.
        QCOMPARE(m.captured(1), u"3"_s);
    }

    // Distances are in millimetres from the page's top left corner and pages count from zero. x is
    // the word's left edge, or its right edge when right is true. The sums keep their parts
    // visible: for NIT, 3 + 110 + 0.5 = 113.5 from the left and 10 + 8 + 0.25 = 18.25 from the
    // top.
    void positions_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("page");
        QTest::addColumn<qreal>("x");
        QTest::addColumn<bool>("right");
        QTest::addColumn<qreal>("top");
        // Margins 3 mm left, 10 mm top; page header 25 mm, master band 18.7;
        // the footer 4 mm over the 10 mm bottom margin of a 279.4 mm page.
        // The texts sit 0.5 mm in from their box and 0.25 mm down.
        QTest::newRow("NIT") << u"NIT:"_s << 0 << 3 + 110 + 0.5 << false << 10 + 8 + 0.25;
        QTest::newRow("Nómina") << u"Nómina"_s << 1 << 3 + 40 + 0.5 << false << 10 + 8 + 0.25;
        QTest::newRow("Maestro") << u"Maestro"_s << 0 << 3 + 40 + 0.5 << false << 10 + 12 + 0.25;
        QTest::newRow("Página") << u"Página:"_s << 2 << 3 + 170 + 0.5 << false << 10 + 8 + 0.25;
        QTest::newRow("Hora") << u"Hora:"_s << 0 << 3 + 170 + 0.5 << false << 10 + 16 + 0.25;
        QTest::newRow("company name") << u"COMERCIALIZADORA"_s << 0 << 3 + 40 + 0.5 << false << 10 + 3 + 0.25;
        QTest::newRow("employee name") << u"PEREZ"_s << 0 << 3 + 36.5 + 0.5 << false << 10 + 25 + 9 + 0.25;
        // Measured at the right edge, which stays put whatever the text's length: 3 + 21.6 + 14.8
        // - 0.5 = 38.9. The inset is subtracted here, while on the left it is added.
        QTest::newRow("contract, right-aligned")
            << u"CT-001"_s << 0 << 3 + 21.6 + 14.8 - 0.5 << true << 10 + 25 + 9 + 0.25;
        // The footer is measured up from the bottom of the page: 279.4 - 10 - 4 + 0.25 = 265.65.
        QTest::newRow("program, right-aligned") << u"ZNmPrdef"_s << 3 << 3 + 40 - 0.5 << true << 279.4 - 10 - 4 + 0.25;
        QTest::newRow("user") << u"Usuario:"_s << 3 << 3 + 60 + 0.5 << false << 279.4 - 10 - 4 + 0.25;
        // A negative top means it is not checked: the summary follows the lists, so its height
        // depends on how far they run. It is written -1.0 because the value must have the column's
        // type, qreal.
        QTest::newRow("summary title") << u"Número"_s << 3 << 3 + 127 + 0.5 << false << -1.0;
    }
    void positions()
    {
        QFETCH(QString, word);
        QFETCH(int, page);
        QFETCH(qreal, x);
        QFETCH(bool, right);
        QFETCH(qreal, top);
        QList<PdfText::Word> found;
        for (const PdfText::Word &w : PdfText::find(m_words, word)) {
            if (w.page == page)
                found << w;
        }
        QVERIFY2(!found.isEmpty(), qPrintable(word));
        // When the word occurs more than once on the page, the last one found is measured.
        const QRectF box = found.last().mm;
        const qreal edge = right ? box.right() : box.left();
        QVERIFY2(qAbs(edge - x) <= HalfMm, qPrintable(u"x %1, expected %2"_s.arg(edge).arg(x)));
        if (top >= 0)
            QVERIFY2(qAbs(box.top() - top) <= HalfMm, qPrintable(u"top %1, expected %2"_s.arg(box.top()).arg(top)));
    }

    void summaryNumberBesideItsTitle()
    {
        // With its colon, "Detalle:" ends the summary title; the list headings have "Detalle"
        // without one and are not picked up.
        const QList<PdfText::Word> titles = PdfText::find(m_words, u"Detalle:"_s);
        const QList<PdfText::Word> counts = PdfText::find(m_words, u"3"_s);
        QVERIFY(!titles.isEmpty());
        const PdfText::Word title = titles.last();
        // A lone "3" can occur elsewhere in the report, so the count is taken to be the one on the
        // title's page and on its line, within half a millimetre.
        const auto count = std::find_if(counts.begin(), counts.end(), [&](const PdfText::Word &w) {
            return w.page == title.page && qAbs(w.mm.top() - title.mm.top()) < HalfMm;
        });
        QVERIFY(count != counts.end());
        // The box starts 183 mm inside the 3 mm margin, which with the inset puts the digit at
        // 186.5.
        QVERIFY(qAbs(count->mm.left() - (3 + 183 + 0.5)) <= HalfMm);
        QVERIFY(title.mm.right() < count->mm.left());
    }

private:
    // Holds the exported PDF and removes it with the directory when the test object goes.
    QTemporaryDir m_dir;
    // Kept as a member because its requeried list, filled while the report is built, is read later
    // by a test.
    ProjectionFixture m_fx;
    QString m_pdf;
    QStringList m_pages;
    QList<PdfText::Word> m_words;
    QStringList m_asked;
};

CNM_TEST_MAIN(TstProjection)
#include "tst_projection.moc"
