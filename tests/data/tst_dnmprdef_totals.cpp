// The report's totals and exceptions page, and its one PDF per header, built
// from the data module's own datasets on the demo database of each engine
// with rows whose concept or third party does not exist, read back from the
// PDF files.
#include "testsupport.h"

#include "datamodulefixture.h"

#include "DNmPrdef.h"
#include "DNmPrdefReport.h"
#include "pdftext.h"
#include "reportprogress.h"

#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "session/globals.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using DataModuleFixture::amountsIn;
using DataModuleFixture::money;

namespace {

constexpr int kCompany = 1;
constexpr int kMissingConcept = 9999;
constexpr qint64 kMissingThirdParty = 999999999;

// Cancels when the given header is reached.
class CancelAt final : public IReportProgress
{
public:
    explicit CancelAt(int at) : m_at(at) {}
    void started(int) override {}
    bool progressed(int done, int) override { return done < m_at; }
    void finished() override {}

private:
    int m_at;
};

struct Header
{
    QVariant empl;
    QString cont;
    QString codEmpl;  // as printed
    bool withoutDate = false;
    QString tag(const QString &what) const { return codEmpl + u'|' + cont.trimmed() + u'|' + what; }
};

}  // namespace

class TstDNmPrdefTotals : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QTemporaryDir m_dir;
    DataModuleFixture::Module m_data;
    QList<Header> m_headers;
    // "COD_EMPL|NRO_CONT|text" of every exception the fixture holds.
    QStringList m_expectedExceptions;
    QString m_pdf;

    SClientDataSet *hdr() const { return m_data.dtm->QryNmPrdef(); }
    TfrxEstandar *report() const { return m_data.dtm->frxEstandar(); }

    QVariantMap key(const Header &h) const { return {{u"E"_s, kCompany}, {u"L"_s, h.empl}, {u"C"_s, h.cont}}; }
    int count(const QString &table, const Header &h)
    {
        return m_db
            .queryValue(u"SELECT COUNT(*) FROM %1 WHERE COD_EMPR = :E AND COD_EMPL = :L AND NRO_CONT = :C"_s.arg(table),
                        key(h))
            .toInt();
    }
    // Sums of total and balance of the header's novelties, in money.
    QStringList sums(const Header &h)
    {
        const SRow r = m_db.queryRows(u"SELECT SUM(VAL_TOTA), SUM(SAL_NOVE) FROM NM_PRNOV WHERE COD_EMPR = :E AND "
                                      "COD_EMPL = :L AND NRO_CONT = :C"_s,
                                      key(h))
                           .value(0);
        return {money(r.value(0).toDouble()), money(r.value(1).toDouble())};
    }

    void addNovelty(const Header &h, int conceptCode, const QVariant &thirdParty)
    {
        m_db.insert(u"NM_PRNOV"_s, {{u"COD_EMPR"_s, kCompany},
                                    {u"RMT_NOVE"_s, 0},
                                    {u"COD_EMPL"_s, h.empl},
                                    {u"NRO_CONT"_s, h.cont},
                                    {u"COD_CONC"_s, conceptCode},
                                    {u"SEC_CONC"_s, 7},
                                    {u"FEC_PAGO"_s, QDate(2024, 5, 1).startOfDay()},
                                    {u"TIP_NOVE"_s, u"V"_s},
                                    {u"CAN_NOVE"_s, 1},
                                    {u"VAL_CUOT"_s, 1000.5},
                                    {u"NUM_CUOT"_s, 1},
                                    {u"VAL_TOTA"_s, 1000.5},
                                    {u"SAL_NOVE"_s, 250.25},
                                    {u"COD_TERC"_s, thirdParty},
                                    {u"ABR_APLI"_s, u"US"_s},
                                    {u"EST_NOVE"_s, u"D"_s},
                                    {u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, QDate(2024, 5, 1).startOfDay()},
                                    {u"ACT_ESTA"_s, u"A"_s}});
    }

    // The file names every header should get, in the list's order.
    QStringList expectedFiles() const
    {
        QStringList names;
        for (const Header &h : m_headers)
            names << TfrxEstandar::HeaderFileName(kCompany, h.empl, h.cont);
        return names;
    }

    static QStringList entries(const QString &folder)
    {
        QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        found.sort();
        return found;
    }

    // Each exception printed, "COD_EMPL|NRO_CONT|text", from the closing
    // page on.
    static QStringList printedExceptions(const QStringList &pages, const QStringList &known)
    {
        const QString text = pages.join(u'\n');
        const qsizetype closing = text.indexOf(u"Excepciones del reporte"_s);
        if (closing < 0)
            return {};
        QStringList found;
        for (const QString &line : text.mid(closing).split(u'\n')) {
            for (const QString &k : known) {
                const QString id = k.section(u'|', 0, 0), contract = k.section(u'|', 1, 1), what = k.section(u'|', 2);
                const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
                if (line.contains(what) && words.contains(id) && words.contains(contract))
                    found << k;
            }
        }
        found.sort();
        return found;
    }

private slots:
    void initTestCase()
    {
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_db.createSchema();
        m_db.fillDemo();
        m_data.open(m_db.params());
        gStNombProg = u"ZNmPrdef"_s;
        m_data.openAsTheWindowDoes(kCompany);
        for (int r = 0; r < hdr()->RecordCount(); ++r) {
            Header h{hdr()->RowValue(r, m_data.dtm->QryNmPrdefCOD_EMPL),
                     hdr()->RowValue(r, m_data.dtm->QryNmPrdefNRO_CONT).toString(), QString(),
                     hdr()->RowValue(r, m_data.dtm->QryNmPrdefFEC_DEJA).isNull()};
            h.codEmpl = QString::number(h.empl.toLongLong());
            m_headers << h;
        }
        QVERIFY(m_headers.size() > 10);

        // A novelty whose concept is gone under a header without novelties
        // (its first row, read when the header is entered); one whose third
        // party is gone after the novelties of another header (read on the
        // move to it); a period whose concept is gone after another's periods.
        int bare = -1, withNovelties = -1, withPeriods = -1;
        for (int i = 0; i < m_headers.size(); ++i) {
            const int novelties = count(u"NM_PRNOV"_s, m_headers[i]), periods = count(u"NM_PRPAN"_s, m_headers[i]);
            if (novelties == 0 && bare < 0)
                bare = i;
            else if (novelties > 0 && withNovelties < 0)
                withNovelties = i;
            else if (periods > 0 && withPeriods < 0 && i != bare && i != withNovelties)
                withPeriods = i;
        }
        QVERIFY(bare >= 0 && withNovelties >= 0 && withPeriods >= 0);
        const int existing = m_db.queryValue(u"SELECT MIN(COD_CONC) FROM NM_CONCE WHERE COD_EMPR = 1"_s).toInt();
        addNovelty(m_headers[bare], kMissingConcept, QVariant());
        addNovelty(m_headers[withNovelties], existing, double(kMissingThirdParty));
        const Header &p = m_headers[withPeriods];
        m_db.insert(u"NM_PRPAN"_s, {{u"COD_EMPR"_s, kCompany},
                                    {u"COD_EMPL"_s, p.empl},
                                    {u"NRO_CONT"_s, p.cont},
                                    {u"COD_CONC"_s, kMissingConcept},
                                    {u"DIA_ACUM"_s, 15},
                                    {u"DIA_TOMT"_s, 0},
                                    {u"DIA_TOMD"_s, 0},
                                    {u"SEC_EMPL"_s, 99},
                                    {u"PER_DISF"_s, 99},
                                    {u"FEC_CAU1"_s, QDate(2020, 1, 1).startOfDay()},
                                    {u"FEC_CAU2"_s, QDate(2020, 12, 31).startOfDay()},
                                    {u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, QDate(2024, 5, 1).startOfDay()},
                                    {u"ACT_ESTA"_s, u"A"_s}});
        m_expectedExceptions << m_headers[bare].tag(u"Novedad con el concepto 9999, que no existe"_s)
                             << m_headers[withNovelties].tag(
                                    u"Novedad con el tercero %1, que no existe"_s.arg(kMissingThirdParty))
                             << p.tag(u"Prima de antigüedad con el concepto 9999, que no existe"_s);
        for (const Header &h : m_headers) {
            if (h.withoutDate)
                m_expectedExceptions << h.tag(u"Sin fecha de retiro"_s);
        }
        QVERIFY2(m_expectedExceptions.size() > 3, "the demo has a header without a termination date");
        m_expectedExceptions.sort();

        report()->SetTotals(true);
        m_pdf = m_dir.filePath(u"totals.pdf"_s);
        QVERIFY(report()->ExportPdf(m_pdf));
        report()->SetTotals(false);
    }

    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    // Without the option the same rows stop the report, as they always did,
    // with the message of the first one read.
    void withoutTotalsAMissingConceptStillStops()
    {
        const QString file = m_dir.filePath(u"plain.pdf"_s);
        const QString message = CnmTest::raisedMessage([&] { report()->ExportPdf(file); });
        QVERIFY2(message == u"Concepto No existe"_s || message == u"Tercero No existe"_s, qPrintable(message));
        QVERIFY(!QFile::exists(file));
    }

    // Under each header the sums of total and balance of its novelties, the
    // rows whose names are missing included; zero for a header without any.
    void totalsOfEachHeader()
    {
        const QString text = PdfText::pages(m_pdf).join(u'\n');
        const QStringList parts = text.split(u"Totales de la proyección:"_s);
        QCOMPARE(parts.size() - 1, m_headers.size());
        for (int i = 0; i < m_headers.size(); ++i) {
            const QString line = parts[i + 1].section(u'\n', 0, 0);
            QCOMPARE(amountsIn(line), sums(m_headers[i]));
            QVERIFY2(parts[i].contains(m_headers[i].codEmpl), qPrintable(m_headers[i].codEmpl));
        }
    }

    // The closing page, after the summary, names each exception once and
    // says how many there are.
    void exceptionsPage()
    {
        const QStringList pages = PdfText::pages(m_pdf);
        QVERIFY(pages.size() > m_headers.size());
        QVERIFY(pages.last().contains(u"Excepciones del reporte"_s));
        QVERIFY(!pages[pages.size() - 2].contains(u"Excepciones del reporte"_s));
        QVERIFY(pages[pages.size() - 2].contains(u"Número de Registros de Detalle:"_s));
        QVERIFY(pages.last().contains(u"Se encontraron %1 excepciones."_s.arg(m_expectedExceptions.size())));
        QVERIFY(pages.last().contains(u"Página: %1"_s.arg(pages.size())));
        QCOMPARE(printedExceptions(pages, m_expectedExceptions), m_expectedExceptions);
    }

    // One file per header, named by company, employee and contract, each the
    // report of that header alone: its own name and lists, its own totals and
    // its own exceptions. Nothing else is left in the folder.
    void onePdfPerHeader()
    {
        const QString folder = m_dir.filePath(u"per header"_s);
        QVERIFY(QDir().mkpath(folder));
        report()->SetTotals(true);
        QStringList written;
        const bool done = report()->ExportPdfPerHeader(folder, nullptr, &written);
        report()->SetTotals(false);
        QVERIFY(done);
        QCOMPARE(written, expectedFiles());
        QStringList all = expectedFiles();
        all.sort();
        QCOMPARE(entries(folder), all);
        for (const Header &h : m_headers) {
            const QString file = QDir(folder).filePath(TfrxEstandar::HeaderFileName(kCompany, h.empl, h.cont));
            const QStringList pages = PdfText::pages(file);
            const QString text = pages.join(u'\n');
            for (const Header &other : m_headers) {
                if (other.codEmpl != h.codEmpl)
                    QVERIFY2(!text.contains(other.codEmpl), qPrintable(file + u": "_s + other.codEmpl));
            }
            QVERIFY(text.contains(h.codEmpl));
            QCOMPARE(amountsIn(text.section(u"Totales de la proyección:"_s, 1, 1).section(u'\n', 0, 0)), sums(h));
            static const QRegularExpression summary(u"Número de Registros de Detalle:\\s+(\\d+)"_s);
            QCOMPARE(summary.match(text).captured(1), u"1"_s);
            QStringList own;
            for (const QString &e : m_expectedExceptions) {
                if (e.startsWith(h.tag(QString())))
                    own << e;
            }
            QVERIFY2(printedExceptions(pages, m_expectedExceptions) == own,
                     qPrintable(file + u": "_s + own.join(u", ")));
            QVERIFY(pages.last().contains(u"Excepciones del reporte"_s));
        }
    }

    // A refusal or a cancel leaves the folder as it was: a file already there
    // stays, nothing is added, nothing is left aside.
    void failedOrCancelledRunLeavesTheFolder_data()
    {
        QTest::addColumn<bool>("totals");
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("refusal without totals") << false << 0;
        QTest::newRow("cancelled at the third header") << true << 3;
    }
    void failedOrCancelledRunLeavesTheFolder()
    {
        QFETCH(bool, totals);
        QFETCH(int, cancelAt);
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString kept = QDir(folder).filePath(expectedFiles().first());
        {
            QFile old(kept);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        report()->SetTotals(totals);
        CancelAt progress(cancelAt);
        if (cancelAt > 0) {
            QVERIFY(!report()->ExportPdfPerHeader(folder, &progress));
        } else {
            const QString message = CnmTest::raisedMessage([&] { report()->ExportPdfPerHeader(folder); });
            QVERIFY2(message.endsWith(u" No existe"_s), qPrintable(message));
        }
        report()->SetTotals(false);
        QCOMPARE(entries(folder), QStringList{expectedFiles().first()});
        QFile old(kept);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier"));
    }

    // A contract's text never reaches outside the folder nor hides what the
    // file is: separators, control and formatting characters, the characters
    // other systems refuse and the escape sign itself are written as %XX of
    // their UTF-8; letters stay, and different texts give different names.
    void headerFileNames_data()
    {
        QTest::addColumn<QVariant>("employee");
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QVariant(10000020.0) << u"C0000004    "_s << u"1_10000020_C0000004.pdf"_s;
        QTest::newRow("separators") << QVariant(5.0) << u"../a\\b"_s << u"1_5_..%2Fa%5Cb.pdf"_s;
        QTest::newRow("control") << QVariant(5.0) << u"A\nB\tC"_s << u"1_5_A%0AB%09C.pdf"_s;
        QTest::newRow("bidi override") << QVariant(5.0) << u"x\u202Efdp.exe"_s << u"1_5_x%E2%80%AEfdp.exe.pdf"_s;
        QTest::newRow("refused elsewhere")
            << QVariant(5.0) << u"a:b*c?\"<>|"_s << u"1_5_a%3Ab%2Ac%3F%22%3C%3E%7C.pdf"_s;
        QTest::newRow("escape sign") << QVariant(5.0) << u"50%2F"_s << u"1_5_50%252F.pdf"_s;
        QTest::newRow("letters") << QVariant(5.0) << u"ÑANDÚ-1"_s << u"1_5_ÑANDÚ-1.pdf"_s;
        QTest::newRow("beyond 16 bits") << QVariant(5.0) << u"A\U0001F600"_s << u"1_5_A\U0001F600.pdf"_s;
        QTest::newRow("half a pair") << QVariant(5.0) << QString(QChar(0xD83D)) + u"B"_s << u"1_5_%EF%BF%BDB.pdf"_s;
        QTest::newRow("fraction") << QVariant(5.5) << u"C"_s << u"1_5.5_C.pdf"_s;
    }
    void headerFileNames()
    {
        QFETCH(QVariant, employee);
        QFETCH(QString, contract);
        QFETCH(QString, expected);
        QCOMPARE(TfrxEstandar::HeaderFileName(kCompany, employee, contract), expected);
        QVERIFY(!expected.contains(u'/'));
    }
    void escapedNamesStayApart()
    {
        QVERIFY(TfrxEstandar::HeaderFileName(1, 5.0, u"A/1"_s) != TfrxEstandar::HeaderFileName(1, 5.0, u"A%2F1"_s));
        QVERIFY(TfrxEstandar::HeaderFileName(1, 5.0, u"A/1"_s) != TfrxEstandar::HeaderFileName(1, 5.0, u"A_1"_s));
    }
};

CNM_TEST_MAIN(TstDNmPrdefTotals)
#include "tst_dnmprdef_totals.moc"
