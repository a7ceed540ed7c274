// zhost --report as a batch job runs it: a separate process on the chosen
// engine, the PDF it leaves and its exit code.
#include "testsupport.h"
#include "zhostprocess.h"

#include "pdftext.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the zhost executable as a child process against a demo database and judges each run by its
// exit code, its standard error and the files it leaves. initTestCase must come first: it fills
// the database and picks the clerk, which connection() turns into the arguments that the tests add
// to their own options for zhost(). The tests share one database and one directory, so each writes
// under names of its own, and the one that inserts a row deletes it again. Expected counts and
// names are queried from the database, then compared with what is read back from the PDFs.
class TstReportZhost : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Holds the PDFs and is passed to each run; QTemporaryDir deletes it with its contents when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_user;

    using Run = ZhostProcess::Run;

    // A non-empty alias names another database than the test's own, which is how the "database
    // missing" row gets its failure; the other callers leave it empty.
    QStringList connection(const QString &alias = QString()) const
    {
        return ZhostProcess::connection(m_db.params(), m_user, alias);
    }

    // QStringLiteral takes only a string literal, so CNM_ZHOST_FILE has to be defined as a quoted
    // path when the test is built.
    Run zhost(const QStringList &args) const
    {
        return ZhostProcess::run(QStringLiteral(CNM_ZHOST_FILE), m_db.params(), m_dir.path(), args);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so this is asked before any time
        // goes into filling the database.
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());
        m_db.createSchema();
        m_db.fillDemo(DemoOptions::ofSize(12));
        m_user = CnmTest::demoClerk(m_db);
    }

    // The report of the company's headers, one page each, from the module.
    void writesTheReport_data()
    {
        QTest::addColumn<int>("company");
        QTest::newRow("company 1") << 1;
        QTest::newRow("company 7") << 7;
    }
    void writesTheReport()
    {
        QFETCH(int, company);
        const QString pdf = m_dir.filePath(u"report-%1.pdf"_s.arg(company));
        const Run r = zhost(QStringList{u"--report"_s, pdf, u"--company"_s, QString::number(company)} + connection());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const int headers =
            m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = :E"_s, {{u"E"_s, company}}).toInt();
        // Without this, a company with no headers could pass the page check below, since an
        // unreadable page count also converts to 0.
        QVERIFY(headers > 0);
        QCOMPARE(PdfText::info(pdf, u"Pages"_s).toInt(), headers);
        const QString name =
            m_db.queryValue(u"SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = :E"_s, {{u"E"_s, company}}).toString();
        const QStringList pages = PdfText::pages(pdf);
        // The name is trimmed so that padding in the stored column does not spoil the search.
        QVERIFY(pages.first().contains(name.trimmed()));
        QVERIFY(pages.first().contains(u"Zibral: ZNmPrdef"_s));
        QVERIFY(pages.last().contains(u"Número de Registros de Detalle:"_s));
    }

    // A failure says why on standard error, exits non-zero and leaves no file.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // Two rows can share this path because failures() requires that neither leaves a file
        // there. Calling connection() here works because Qt Test runs initTestCase before this
        // data function.
        const QString ok = m_dir.filePath(u"failed.pdf"_s);
        const QString missingDir = m_dir.filePath(u"no/such/folder/report.pdf"_s);
        // A report that cannot be produced exits with 4, while a database that cannot be opened
        // exits with 1.
        QTest::newRow("folder missing") << connection() << missingDir << 4 << u"Cannot write"_s;
        QTest::newRow("company unknown") << (connection() << u"--company"_s << u"99"_s) << ok << 4 << u"99"_s;
        // On PostgreSQL the alias is a database name, otherwise the path of a file that does not
        // exist.
        QTest::newRow("database missing")
            << connection(CnmTest::isPg() ? u"cnm_no_such_database"_s : m_dir.filePath(u"missing.db"_s)) << ok << 1
            << u"zhost:"_s;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, pdf);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const Run r = zhost(QStringList{u"--report"_s, pdf} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY(!QFile::exists(pdf));
    }

    // --per-header: one file per header of the company into the folder,
    // named by company, employee and contract, each with one header.
    void perHeader()
    {
        const QString folder = m_dir.filePath(u"per-header"_s);
        const Run r = zhost(QStringList{u"--report"_s, folder, u"--per-header"_s} + connection());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QStringList expected;
        // Employee 1001 with contract "5 " gives "1_1001_5.pdf": toLongLong keeps decimals out of
        // the name and trimmed drops the padding.
        for (const SRow &h : m_db.queryRows(u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 1"_s))
            expected << u"1_%1_%2.pdf"_s.arg(h[0].toLongLong()).arg(h[1].toString().trimmed());
        // The query sets no order, so both lists are sorted by name as text, where "1_10_1.pdf"
        // comes before "1_2_1.pdf".
        expected.sort();
        QVERIFY(expected.size() > 1);
        // Hidden entries are listed too, so a leftover dot file or subfolder also fails the
        // comparison.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected);
        for (const QString &name : expected) {
            const QString text = PdfText::pages(QDir(folder).filePath(name)).join(u'\n');
            // Section 1 between underscores is the employee code, 1001 in "1_1001_5.pdf", which
            // must appear in that employee's own file.
            QVERIFY2(text.contains(name.section(u'_', 1, 1)), qPrintable(name));
            QVERIFY(text.contains(u"Número de Registros de Detalle: 1"_s));
            QVERIFY(!text.contains(u"Totales de la proyección:"_s));
        }
    }

    // --pdfa: PDF/A-1b metadata, read back, fonts embedded, and a file qpdf
    // finds sound; with --totals the closing page too.
    void pdfaWithTotals()
    {
        const QString pdf = m_dir.filePath(u"archive.pdf"_s);
        const Run r = zhost(QStringList{u"--report"_s, pdf, u"--pdfa"_s, u"--totals"_s} + connection());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QProcess meta;
        meta.start(u"pdfinfo"_s, {u"-meta"_s, pdf});
        QVERIFY(meta.waitForFinished());
        const QString xmp = QString::fromUtf8(meta.readAllStandardOutput());
        QVERIFY2(xmp.contains(u"<pdfaid:part>1</pdfaid:part>"_s), qPrintable(xmp));
        QVERIFY(xmp.contains(u"<pdfaid:conformance>B</pdfaid:conformance>"_s));
        // PDF/A-1 wants the document information and the XMP metadata to agree, so title and
        // author are read from the first and looked for in the second.
        QVERIFY(xmp.contains(PdfText::info(pdf, u"Title"_s)));
        QVERIFY(xmp.contains(PdfText::info(pdf, u"Author"_s)));
        QProcess fonts;
        fonts.start(u"pdffonts"_s, {pdf});
        QVERIFY(fonts.waitForFinished());
        const QStringList rows = QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // pdffonts prints two heading lines before its list, so more than two rows means at least
        // one font, and the loop starts at index 2.
        QVERIFY(rows.size() > 2);
        for (qsizetype i = 2; i < rows.size(); ++i)
            QVERIFY2(rows[i].contains(u" yes "_s), qPrintable(rows[i]));
        // Without qpdf the test ends here as skipped; the checks above have already run by then.
        if (QStandardPaths::findExecutable(u"qpdf"_s).isEmpty())
            QSKIP("qpdf is not installed");
        QProcess check;
        check.start(u"qpdf"_s, {u"--check"_s, pdf});
        QVERIFY(check.waitForFinished());
        // qpdf exits with 0 only when it has neither errors nor warnings, so a mere warning fails
        // this too.
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        QVERIFY(PdfText::pages(pdf).last().contains(u"Excepciones del reporte"_s));
    }

    // The new options belong to --report.
    void optionsNeedReport()
    {
        for (const QString &option : {u"--per-header"_s, u"--totals"_s, u"--pdfa"_s}) {
            // Each option is paired with --print-session instead, and the usage error must name
            // --report, the option it depends on.
            const Run r = zhost(QStringList{u"--print-session"_s, option} + connection());
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(u"--report"_s), qPrintable(r.err));
        }
    }

    // A rule that refuses while the report is built fails the run with its
    // message.
    void refusalFails()
    {
        const SRow header = m_db.queryRows(u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 1"_s).value(0);
        // value(0) yields an empty row when the query finds nothing, and this stops the test
        // before header[0] and header[1] are read.
        QVERIFY(header.size() == 2);
        // The novelty takes the key of an existing header, so the report meets it among that
        // header's details.
        const QVariantMap key{{u"L"_s, header[0]}, {u"C"_s, header[1]}, {u"F"_s, QDate(2024, 5, 1).startOfDay()}};
        m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, ABR_APLI, EST_NOVE, ACT_USUA, "
                  "ACT_HORA, ACT_ESTA) VALUES (1, 0, :L, :C, 9999, 1, :F, 'V', 1, 1, 1, 1, 1, 'US', 'D', 'ADMIN', "
                  ":F, 'A')"_s,
                  key);
        const QString pdf = m_dir.filePath(u"refused.pdf"_s);
        const Run r = zhost(QStringList{u"--report"_s, pdf} + connection());
        // Deleted before the checks, because a failing check returns at once and would leave the
        // row in the shared database.
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1 AND COD_CONC = 9999"_s);
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(u"zhost: Concepto No existe"_s), qPrintable(r.err));
        QVERIFY(!QFile::exists(pdf));

        // With --totals the same run completes and names the novelty on its
        // closing page.
        m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, ABR_APLI, EST_NOVE, ACT_USUA, "
                  "ACT_HORA, ACT_ESTA) VALUES (1, 0, :L, :C, 9999, 1, :F, 'V', 1, 1, 1, 1, 1, 'US', 'D', 'ADMIN', "
                  ":F, 'A')"_s,
                  key);
        // The path is reused on purpose: the refused run left no file there, so the PDF read below
        // can only come from this run.
        const Run totals = zhost(QStringList{u"--report"_s, pdf, u"--totals"_s} + connection());
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1 AND COD_CONC = 9999"_s);
        QVERIFY2(totals.exitCode == 0, qPrintable(totals.err));
        QVERIFY(PdfText::pages(pdf).last().contains(u"Novedad con el concepto 9999, que no existe"_s));
    }
};

CNM_TEST_MAIN_CORE(TstReportZhost)
#include "tst_report_zhost.moc"
