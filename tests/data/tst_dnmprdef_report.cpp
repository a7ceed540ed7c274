// The projection report built from the data module's own datasets on the
// demo database of each engine, checked in the PDF it writes; and the
// report's variables.
#include "testsupport.h"

#include "datamodulefixture.h"

#include "DNmPrdef.h"
#include "DNmPrdefReport.h"
#include "pdftext.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "session/globals.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using DataModuleFixture::amountsIn;
using DataModuleFixture::money;

namespace {

// Also the tag that variables() puts back. The SQL texts in placesOfTheTemplate and
// refusalStopsTheReport write the 1 out, so a change here has to be made there too.
constexpr int kCompany = 1;
// Tolerance in millimetres for each place check, on both axes.
constexpr qreal kHalfMm = 0.5;
// Letter, margins 10 mm top and bottom: where each band of a page starts.
constexpr qreal kPageHeaderTop = 10;
// Top margin plus the 25 mm page header: the master band starts at 35 mm.
constexpr qreal kMasterTop = 10 + 25;
// Counted up from the bottom edge: page height 279.4, less the 10 mm margin, less the 4 mm footer,
// gives 265.4 mm however full the page is.
constexpr qreal kFooterTop = 279.4 - 10 - 4;

// What one header should print, read from the tables.
struct Expected
{
    QString codEmpl;
    QString name;
    QString date;              // mm/dd/yyyy; empty without a termination date
    // Four fields joined by tabs in this fixed order. detailRows takes field 0 as the concept and
    // placesOfTheTemplate takes field 2 as the total, so the order must not change.
    QStringList noveltyLines;  // per novelty: concept name, then its three amounts
    QStringList periodConcepts;
};

// One blank between words, whatever the gap on paper. Template texts therefore go through
// simplified() before they are compared with it.
QString join(const QList<PdfText::Word> &words)
{
    QStringList parts;
    for (const PdfText::Word &w : words)
        parts << w.text;
    return parts.join(u' ');
}

}  // namespace

// initTestCase fills the database, reads the expected values and renders one PDF; most tests then
// only read m_pages, m_words and m_expected. Qt Test runs the slots in the order they are
// declared, and listLeftOnTheLastHeader relies on the dataset position that first render left
// behind. Tests that change the module or the tables put them back for those that follow.
class TstDNmPrdefReport : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QTemporaryDir m_dir;
    // Declared after m_db, so it is destroyed first and the module goes before the database it was
    // opened on.
    DataModuleFixture::Module m_data;
    // One entry per header in dataset order, so index r is also the zero-based page number.
    QList<Expected> m_expected;
    QString m_pdf;
    QStringList m_pages;
    // Words of all pages in one list; each carries its zero-based page and its box in millimetres.
    QList<PdfText::Word> m_words;

    SClientDataSet *hdr() const { return m_data.dtm->QryNmPrdef(); }

    // The lists as the window holds them after its start-up and company
    // change, the first header's details read.
    void openAsTheWindowDoes()
    {
        m_data.openAsTheWindowDoes(kCompany);
        m_data.dtm->QryNmPrdefAfterScroll(hdr());
    }

    // Reads the tables with SQL of its own instead of the module's datasets, so the report is
    // checked against a second source.
    Expected expectedOf(const QVariant &empl, const QString &cont, const QVariant &fecDeja)
    {
        const QVariantMap key{{u"E"_s, kCompany}, {u"L"_s, empl}, {u"C"_s, cont}};
        Expected e;
        // Through a whole number, so a numeric column gives plain digits with no decimals or
        // separators: 1234.0 becomes "1234".
        e.codEmpl = QString::number(empl.toLongLong());
        const QList<SRow> person = m_db.queryRows(
            u"SELECT APE_EMPL, NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = :E AND COD_EMPL = :L"_s, key);
        if (!person.isEmpty())
            e.name = person[0][0].toString().trimmed() + u' ' + person[0][1].toString().trimmed();
        // A null date leaves the text empty, and the tests that look for dates skip such headers.
        if (!fecDeja.isNull())
            e.date = fecDeja.toDateTime().toString(u"MM/dd/yyyy"_s);
        // There is no ORDER BY, so the row order is not settled: detailRows sorts both sides and
        // placesOfTheTemplate accepts the total of any novelty. The amounts go through money() to
        // get the same spelling as in the printed line.
        for (const SRow &r : m_db.queryRows(
                 u"SELECT c.NOM_CONC, n.VAL_CUOT, n.VAL_TOTA, n.SAL_NOVE FROM NM_PRNOV n JOIN NM_CONCE c ON "
                 "c.COD_EMPR = n.COD_EMPR AND c.COD_CONC = n.COD_CONC WHERE n.COD_EMPR = :E AND n.COD_EMPL = :L "
                 "AND n.NRO_CONT = :C"_s,
                 key))
            e.noveltyLines << QStringList{r[0].toString().trimmed(), money(r[1].toDouble()), money(r[2].toDouble()),
                                          money(r[3].toDouble())}
                                  .join(u'\t');
        // Concepts only, since a period's line is recognised in detailRows by having no amounts.
        for (const SRow &r :
             m_db.queryRows(u"SELECT c.NOM_CONC FROM NM_PRPAN p JOIN NM_CONCE c ON c.COD_EMPR = p.COD_EMPR AND "
                            "c.COD_CONC = p.COD_CONC WHERE p.COD_EMPR = :E AND p.COD_EMPL = :L AND p.NRO_CONT = :C"_s,
                            key))
            e.periodConcepts << r[0].toString().trimmed();
        return e;
    }

    // Returns the path of the written PDF, or an empty string when the export reports failure;
    // callers must check for that before reading pages.
    QString render(const QString &name)
    {
        const QString file = m_dir.filePath(name);
        if (!m_data.dtm->frxEstandar()->ExportPdf(file))
            return QString();
        return file;
    }

    // The words whose middle lies inside the box on the page, in reading order.
    QList<PdfText::Word> wordsIn(int page, const QRectF &box) const
    {
        // Judged by the middle of the word: one that sticks out of the box a little still counts,
        // while a neighbour that reaches in by less than half does not.
        QList<PdfText::Word> in;
        for (const PdfText::Word &w : m_words) {
            if (w.page == page && box.contains(w.mm.center()))
                in << w;
        }
        return in;
    }

    // Returns a reference into the band, so the template must outlive its use. A missing name ends
    // the whole run through qFatal, because there is no object to return.
    const ReportObject &object(const ReportBand &band, const QString &name) const
    {
        for (const ReportObject &o : band.objects) {
            if (o.name == name)
                return o;
        }
        qFatal("no object %s in band %s", qPrintable(name), qPrintable(band.name));
    }

    // The object's words against its place in the template: the aligned edge,
    // and the top of a top-aligned text or the middle of a centred one.
    void checkPlace(int page, qreal bandTop, const ReportObject &o, const QString &text)
    {
        // Object rectangles are relative to the left margin and to the top of their band, while
        // word boxes are measured from the page corner; both offsets are added to compare them.
        const qreal left = m_data.dtm->frxEstandar()->Template().page.left;
        const QRectF box(left + o.rect.left(), bandTop + o.rect.top(), o.rect.width(), o.rect.height());
        const QList<PdfText::Word> words = wordsIn(page, box);
        const QString where = u"%1 on page %2"_s.arg(o.name).arg(page + 1);
        // Guards the words[0] below. A failed check leaves only this helper: the test is marked as
        // failed, but the caller goes on with its next object.
        QVERIFY2(!words.isEmpty(), qPrintable(where + u": nothing printed"_s));
        QCOMPARE(join(words), text);
        // Grows a box around all the words, starting from the first, so that a text of several
        // words is measured as a whole.
        qreal x0 = words[0].mm.left(), x1 = words[0].mm.right(), y0 = words[0].mm.top(), y1 = words[0].mm.bottom();
        for (const PdfText::Word &w : words) {
            x0 = qMin(x0, w.mm.left());
            x1 = qMax(x1, w.mm.right());
            y0 = qMin(y0, w.mm.top());
            y1 = qMax(y1, w.mm.bottom());
        }
        // Left alignment is the default case. With a left margin of 10, an object at 20 and a
        // padding of 1, the text should start at 31 mm, and 30.5 to 31.5 passes.
        qreal edge = x0, expected = box.left() + o.padding;
        if (o.align == HAlign::Right) {
            edge = x1;
            expected = box.right() - o.padding;
        } else if (o.align == HAlign::Center) {
            // Padding is left out here: the same amount on both sides does not move the middle.
            edge = (x0 + x1) / 2;
            expected = box.center().x();
        }
        QVERIFY2(qAbs(edge - expected) <= kHalfMm,
                 qPrintable(u"%1: x %2, template %3"_s.arg(where).arg(edge).arg(expected)));
        // Only half the padding counts at the top, unlike at the sides. An object with neither top
        // nor centred alignment is checked across the page only.
        if (o.valign == VAlign::Top) {
            QVERIFY2(qAbs(y0 - (box.top() + o.padding / 2)) <= kHalfMm,
                     qPrintable(u"%1: top %2, template %3"_s.arg(where).arg(y0).arg(box.top() + o.padding / 2)));
        } else if (o.valign == VAlign::Center) {
            QVERIFY2(qAbs((y0 + y1) / 2 - box.center().y()) <= kHalfMm,
                     qPrintable(u"%1: middle %2, template %3"_s.arg(where).arg((y0 + y1) / 2).arg(box.center().y())));
        }
    }

    // Two renders run at different times, so date and time of printing are cut before pages are
    // compared: "Hora: 10:15:02 Página: 1" becomes " Página: 1". The page is taken by value, so
    // the caller's text stays whole.
    static QString withoutClock(QString page)
    {
        static const QRegularExpression clock(u"(Fecha|Hora): \\S+"_s);
        return page.replace(clock, QString());
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, since all of them build on what is
        // prepared here.
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());
        // Money in a known form: "$1,234.50".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_db.createSchema();
        m_db.fillDemo();
        m_data.open(m_db.params());
        // Set before the first render, because the footer prints it and the report variable
        // gStNomProg returns it.
        gStNombProg = u"ZNmPrdef"_s;
        openAsTheWindowDoes();

        for (int r = 0; r < hdr()->RecordCount(); ++r)
            m_expected << expectedOf(hdr()->RowValue(r, m_data.dtm->QryNmPrdefCOD_EMPL),
                                     hdr()->RowValue(r, m_data.dtm->QryNmPrdefNRO_CONT).toString(),
                                     hdr()->RowValue(r, m_data.dtm->QryNmPrdefFEC_DEJA));
        // With few or no headers the loops over pages would pass without checking anything;
        // refusalStopsTheReport also needs a second entry.
        QVERIFY(m_expected.size() > 10);

        m_pdf = render(u"demo.pdf"_s);
        QVERIFY(!m_pdf.isEmpty());
        m_pages = PdfText::pages(m_pdf);
        m_words = PdfText::words(m_pdf);
    }

    // The default locale belongs to the whole process, so it does not stay American once the class
    // is done.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    // The demo holds headers with both lists, with one, and with neither; each
    // begins a page of its own, with its own lists and nobody else's.
    void oneHeaderPerPageWithItsOwnLists()
    {
        // Comes first because the loops below, here and in later tests, use one index for both
        // lists.
        QCOMPARE(m_pages.size(), m_expected.size());
        bool both = false, neither = false, onlyNovelties = false;
        for (int p = 0; p < m_pages.size(); ++p) {
            const Expected &e = m_expected[p];
            const QString &page = m_pages[p];
            QVERIFY2(page.contains(e.name), qPrintable(u"page %1: %2"_s.arg(p + 1).arg(e.name)));
            // Looks for this code on every page of another person. One person may have several
            // contracts and so several pages, which are left out. It is a plain substring search,
            // so a demo code must not occur inside some other number on a foreign page.
            for (int q = 0; q < m_pages.size(); ++q) {
                if (m_expected[q].codEmpl != e.codEmpl)
                    QVERIFY2(!m_pages[q].contains(e.codEmpl), qPrintable(u"%1 on page %2"_s.arg(e.codEmpl).arg(q + 1)));
            }
            // The heading must be there exactly when the list has rows: an empty list prints no
            // heading at all.
            QCOMPARE(page.contains(u"Detalle de Novedades:"_s), !e.noveltyLines.isEmpty());
            QCOMPARE(page.contains(u"Detalle de Prima Antriguedad"_s), !e.periodConcepts.isEmpty());
            both |= !e.noveltyLines.isEmpty() && !e.periodConcepts.isEmpty();
            neither |= e.noveltyLines.isEmpty() && e.periodConcepts.isEmpty();
            onlyNovelties |= !e.noveltyLines.isEmpty() && e.periodConcepts.isEmpty();
        }
        // Shows that the demo data held all three kinds of header; without them the comparisons
        // above would prove less than they seem to.
        QVERIFY(both && neither && onlyNovelties);
    }

    // Each novelty on one line of its header's page: its concept and its
    // value, total and balance in money with two decimals; each period's
    // concept on a line of its own.
    void detailRows()
    {
        for (int p = 0; p < m_pages.size(); ++p) {
            const Expected &e = m_expected[p];
            QStringList names;
            for (const QString &line : e.noveltyLines)
                names << line.section(u'\t', 0, 0);
            names << e.periodConcepts;
            // "INTERESES DE CESANTIAS" before "CESANTIAS".
            std::sort(names.begin(), names.end(),
                      [](const QString &a, const QString &b) { return a.size() > b.size(); });
            QStringList novelties, periods;
            for (const QString &line : m_pages[p].split(u'\n')) {
                // Stops at the first name contained in the line, which is why the longest names
                // have to come first.
                const auto named = std::find_if(names.cbegin(), names.cend(),
                                                [&](const QString &n) { return line.contains(n); });
                if (named == names.cend())
                    continue;
                // The number of amounts tells the lists apart, even for a concept that is in both.
                // "CESANTIAS $1,234.50 $2,469.00 $0.00" has three and is rebuilt as the tab-joined
                // text of expectedOf; a line with none is a period. Any other count is dropped and
                // shows up below as a missing row.
                const QStringList amounts = amountsIn(line);
                if (amounts.size() == 3)
                    novelties << (QStringList{*named} + amounts).join(u'\t');
                else if (amounts.isEmpty())
                    periods << *named;
            }
            // Copies, so that sorting leaves m_expected as it was read. Sorting keeps duplicates,
            // so a row printed twice or left out still fails.
            QStringList expectedNovelties = e.noveltyLines, expectedPeriods = e.periodConcepts;
            for (QStringList *l : {&novelties, &periods, &expectedNovelties, &expectedPeriods})
                l->sort();
            QCOMPARE(novelties, expectedNovelties);
            QCOMPARE(periods, expectedPeriods);
        }
    }

    void terminationDateMonthFirst()
    {
        int dayAboveTwelve = 0;
        for (int p = 0; p < m_pages.size(); ++p) {
            if (m_expected[p].date.isEmpty())
                continue;
            QVERIFY2(m_pages[p].contains(m_expected[p].date), qPrintable(m_expected[p].date));
            // Characters 3 and 4 are the day: "05/17/2024" gives 17, which adds 1. At least one
            // such date is required, as it cannot be read with day and month swapped.
            dayAboveTwelve += m_expected[p].date.mid(3, 2).toInt() > 12;
        }
        QVERIFY(dayAboveTwelve > 0);
    }

    void footerAndSummary()
    {
        static const QRegularExpression summary(u"Número de Registros de Detalle:\\s+(\\d+)"_s);
        for (int p = 0; p < m_pages.size(); ++p) {
            const QString &page = m_pages[p];
            for (const QString &text : {u"Zibral: ZNmPrdef"_s, u"Usuario: CLERK1"_s, u"Generado con CNmPrdef"_s,
                                        u"Equipo CNmPrdef"_s, u"Página: %1"_s.arg(p + 1)})
                QVERIFY2(page.contains(text), qPrintable(u"page %1: %2"_s.arg(p + 1).arg(text)));
            const auto m = summary.match(page);
            // The summary belongs on the last page and on no other. Its number is the count of
            // headers, not of novelties.
            QCOMPARE(m.hasMatch(), p == m_pages.size() - 1);
            if (m.hasMatch())
                QCOMPARE(m.captured(1).toInt(), m_expected.size());
        }
    }

    // Texts of every band where the template puts them, on the first page
    // that shows both lists.
    void placesOfTheTemplate()
    {
        // Stays at -1 when no header has both lists, and then the test fails instead of checking a
        // page without the bands.
        int page = -1;
        for (int p = 0; p < m_expected.size() && page < 0; ++p) {
            if (!m_expected[p].noveltyLines.isEmpty() && !m_expected[p].periodConcepts.isEmpty())
                page = p;
        }
        QVERIFY(page >= 0);
        const Expected &e = m_expected[page];
        const ReportTemplate &t = m_data.dtm->frxEstandar()->Template();
        const QString company = m_db.queryValue(u"SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"_s).toString();
        const QString nit = QString::number(
            m_db.queryValue(u"SELECT NIT_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"_s).toLongLong());

        const ReportBand &header = *t.pageHeader;
        checkPlace(page, kPageHeaderTop, object(header, u"MemNomEmpr"_s), company.trimmed());
        checkPlace(page, kPageHeaderTop, object(header, u"MemNitEmpr"_s), u"NIT: "_s + nit);
        checkPlace(page, kPageHeaderTop, object(header, u"MemNomina"_s), u"Nómina - Maestro Proyección Definitiva"_s);
        checkPlace(page, kPageHeaderTop, object(header, u"MemTitulo"_s), u"Maestro Proyección Definitiva"_s);
        checkPlace(page, kPageHeaderTop, object(header, u"MemPagina"_s), u"Página: %1"_s.arg(page + 1));

        const ReportMasterBand &master = *t.master;
        // Objects whose name starts with "Tit" are fixed labels, so their template source is also
        // the printed text.
        for (const ReportObject &o : master.objects) {
            if (o.kind == ReportObject::Kind::Text && o.name.startsWith(u"Tit"))
                checkPlace(page, kMasterTop, o, o.text.source().simplified());
        }
        // The identification touches the contract beside it: pdftotext reads
        // the two as one word, so its place is not checked here.
        checkPlace(page, kMasterTop, object(master, u"ValNombre"_s), e.name.simplified());
        if (!e.date.isEmpty())
            checkPlace(page, kMasterTop, object(master, u"ValFecha"_s), e.date);

        // Bands follow each other without a gap, so each top is the previous top plus its height.
        // If the master were 30 mm high and the group header 8, the novelties would start at 65
        // and their first row at 73.
        const qreal novelties = kMasterTop + master.height;
        const ReportGroupHeader &gh1 = *master.details[0].groupHeader;
        for (const ReportObject &o : gh1.objects) {
            if (o.kind == ReportObject::Kind::Text)
                checkPlace(page, novelties, o, o.text.source().simplified());
        }
        const ReportDataBand &row = master.details[0].data;
        const qreal rowTop = novelties + gh1.height;
        // The rows come in the list's order: the first row's amounts are
        // those of some novelty of the header.
        const QList<PdfText::Word> total = wordsIn(
            page, QRectF(t.page.left + object(row, u"ValValTota"_s).rect.left(), rowTop, 18, 8));
        QVERIFY(!total.isEmpty());
        bool known = false;
        // Field 2 is the total, after the concept and the first amount; value() gives an empty
        // text if the field is missing.
        for (const QString &line : e.noveltyLines)
            known |= line.split(u'\t').value(2) == join(total);
        QVERIFY2(known, qPrintable(join(total)));
        // The text is compared with itself here, having been matched above; this call is about the
        // place only.
        checkPlace(page, rowTop, object(row, u"ValValTota"_s), join(total));

        // Every novelty takes one row of the same height: three rows of 5 mm below a first row at
        // 73 put the second list at 88. This holds only while both lists fit on the header's page.
        const qreal periods = rowTop + row.height * e.noveltyLines.size();
        const ReportGroupHeader &gh2 = *master.details[1].groupHeader;
        for (const ReportObject &o : gh2.objects) {
            if (o.kind == ReportObject::Kind::Text)
                checkPlace(page, periods, o, o.text.source().simplified());
        }

        const ReportBand &footer = *t.pageFooter;
        checkPlace(page, kFooterTop, object(footer, u"MemPrograma"_s), u"Zibral: ZNmPrdef"_s);
        checkPlace(page, kFooterTop, object(footer, u"MemUsuario"_s), u"Usuario: CLERK1"_s);
        checkPlace(page, kFooterTop, object(footer, u"MemCredito"_s), u"Generado con CNmPrdef"_s);
        checkPlace(page, kFooterTop, object(footer, u"MemFabricante"_s), u"Equipo CNmPrdef"_s);
    }

    // Named for this module's engine; pictures kept whole; nothing locked;
    // no outline; plain PDF, not PDF/A.
    void exportSettings()
    {
        const QString engine = reportEngineName();
        QVERIFY(engine.contains(u"CNmPrdef"_s));
        QCOMPARE(PdfText::info(m_pdf, u"Author"_s), engine);
        QCOMPARE(PdfText::info(m_pdf, u"Subject"_s), engine + u" PDF export"_s);
        QCOMPARE(PdfText::info(m_pdf, u"Encrypted"_s), u"no"_s);
        QCOMPARE(PdfText::info(m_pdf, u"PDF version"_s), u"1.4"_s);
        QFile file(m_pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Searched in the raw bytes, which works because a PDF 1.4 file has no object streams: its
        // catalog, where an outline would be named, stands uncompressed.
        QVERIFY(!bytes.contains("/Outlines"));
        QVERIFY(!bytes.contains("pdfaid"));

        QProcess images;
        images.start(u"pdfimages"_s, {u"-list"_s, m_pdf});
        QVERIFY(images.waitForFinished());
        // pdfimages -list prints two heading lines before the pictures, so more than two lines
        // means at least one picture, and the loop starts at index 2.
        const QStringList lines = QString::fromUtf8(images.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() > 2, "the company logo is missing");
        // "jpeg" in the listing would mean a picture stored with lossy compression.
        for (qsizetype i = 2; i < lines.size(); ++i)
            QVERIFY2(!lines[i].contains(u"jpeg"_s), qPrintable(lines[i]));
    }

    // Moving through the headers leaves the list on the last one, with that
    // header's lists; the lists stay open.
    void listLeftOnTheLastHeader()
    {
        // Checks the state left by the render in initTestCase. A test that moves the header list
        // must not be placed before this one.
        QCOMPARE(hdr()->CurrentIndex(), m_expected.size() - 1);
        QVERIFY(m_data.dtm->QryNmPrnov()->Active() && m_data.dtm->QryNmPrpan()->Active());
        QCOMPARE(m_data.dtm->QryNmPrnov()->RecordCount(), m_expected.last().noveltyLines.size());
        QCOMPARE(m_data.dtm->QryNmPrpan()->RecordCount(), m_expected.last().periodConcepts.size());
        QVERIFY(m_data.dtm->QryGnEmpre()->Active());
    }

    // Before the window attaches the list's after-scroll rule, the report
    // still prints each header with its own lists.
    void sameReportBeforeTheRuleIsAttached()
    {
        // Without the handler, moving to another header no longer reads its details through the
        // dataset event, so the export has to see to that itself. First() starts the list away
        // from the last row, where the earlier render left it.
        hdr()->AfterScroll = nullptr;
        hdr()->First();
        const QString pdf = render(u"unattached.pdf"_s);
        // Done before the first check, since a failing check returns at once and would leave the
        // module without its rule for the tests that follow.
        openAsTheWindowDoes();
        QVERIFY(!pdf.isEmpty());
        const QStringList pages = PdfText::pages(pdf);
        QCOMPARE(pages.size(), m_pages.size());
        for (int p = 0; p < pages.size(); ++p)
            QCOMPARE(withoutClock(pages[p]), withoutClock(m_pages[p]));
    }

    // A rule that refuses while the report is built stops it: its message
    // goes on and no file is written.
    void refusalStopsTheReport()
    {
        // Taken from the second entry rather than the first, to put the refused row further into
        // the list.
        const QList<SRow> second = m_db.queryRows(
            u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 1 AND COD_EMPL = :L"_s,
            {{u"L"_s, m_expected[1].codEmpl.toDouble()}});
        QVERIFY(!second.isEmpty());
        const QVariantMap key{{u"L"_s, second[0][0]}, {u"C"_s, second[0][1]}};
        // Concept 9999 must not exist in NM_CONCE: the unknown concept is what makes the rule
        // raise its message when this header's novelties are read.
        m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, ABR_APLI, EST_NOVE, ACT_USUA, "
                  "ACT_HORA, ACT_ESTA) VALUES (1, 0, :L, :C, 9999, 1, :F, 'V', 1, 1, 1, 1, 1, 'US', 'D', 'ADMIN', "
                  ":F, 'A')"_s,
                  {{u"L"_s, second[0][0]}, {u"C"_s, second[0][1]}, {u"F"_s, QDateTime(QDate(2024, 5, 1), QTime())}});
        const QString file = m_dir.filePath(u"refused.pdf"_s);
        const QString message = CnmTest::raisedMessage([&] { m_data.dtm->frxEstandar()->ExportPdf(file); });
        // The row is removed before the comparisons, so a failing one cannot leave it in the
        // tables for later tests.
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C AND COD_CONC = 9999"_s,
                  key);
        QCOMPARE(message, u"Concepto No existe"_s);
        QVERIFY(!QFile::exists(file));
        // Also rules out leftovers under a similar name, such as a partly written file.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).filter(u"refused"_s), QStringList());
    }

    void variables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        // Handed in as the starting value; a name the handler does not know must leave it as it
        // is.
        const QVariant untouched = u"as passed"_s;
        QTest::newRow("date format") << u"gStDateFormat"_s << QVariant(u"MM-dd-yyyy"_s);
        // 7 differs from the company the data was opened with, so the answer can only match if it
        // follows the application's tag.
        QTest::newRow("company") << u"gSmCodEmpr"_s << QVariant(qint32(7));
        QTest::newRow("user") << u"gStCodUsua"_s << QVariant(u"CLERK1"_s);
        QTest::newRow("program") << u"gStNomProg"_s << QVariant(u"ZNmPrdef"_s);
        QTest::newRow("unknown") << u"gStOtra"_s << untouched;
        QTest::newRow("case matters") << u"gstnomprog"_s << untouched;
        QTest::newRow("exact, no blanks") << u"gStCodUsua "_s << untouched;
        QTest::newRow("empty name") << QString() << untouched;
    }
    void variables()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        // The format and the tag are global. Both are put back before the comparisons, because a
        // failing comparison returns at once.
        const QString savedFormat = SysUtils::ShortDateFormat();
        SysUtils::SetShortDateFormat(u"MM-dd-yyyy"_s);
        Application::SetTag(7);
        QVariant value = u"as passed"_s;
        // Calls the handler directly, so no report is built for these rows.
        m_data.dtm->frxEstandarGetValue(name, value);
        SysUtils::SetShortDateFormat(savedFormat);
        Application::SetTag(kCompany);
        // Types are compared first because QVariant equality converts between numeric types: a
        // 64-bit 7 would equal the expected 32-bit 7.
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
    }
};

// The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file; without
// it the class's meta-object code would not be linked.
CNM_TEST_MAIN(TstDNmPrdefReport)
#include "tst_dnmprdef_report.moc"
