// zhost --export as a batch job runs it: a separate process on the chosen
// engine, the file it leaves and its exit code.
#include "testsupport.h"
#include "zhostprocess.h"

#include "exportread.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs zhost as a child process against a demo database and judges each run by its exit code, its
// error text and the file on disk. The database, the temporary folder and the clerk's name are
// shared by the whole class and set up once, before any row runs. Successful exports are read back
// and their record counts compared with counts taken directly by SQL. Refused runs must give the
// expected code and words and leave the named file absent.
class TstExportZhost : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Deleted with its contents when the test object is destroyed, so exports need no cleanup of
    // their own.
    QTemporaryDir m_dir;
    // Empty until initTestCase has filled the demo data; connection() is only usable after that.
    QString m_user;

    using Run = ZhostProcess::Run;

    QStringList connection() const { return ZhostProcess::connection(m_db.params(), m_user); }

    Run zhost(const QStringList &args) const
    {
        return ZhostProcess::run(QStringLiteral(CNM_ZHOST_FILE), m_db.params(), m_dir.path(), args);
    }

    // An empty employee counts the whole company; otherwise COD_EMPL narrows it, as the workbook's
    // filter does. The table name is pasted into the SQL because a bound parameter can't stand for
    // an identifier.
    int count(const QString &table, int company, const QString &employee = QString())
    {
        QString sql = u"SELECT COUNT(*) FROM %1 WHERE COD_EMPR = :E"_s.arg(table);
        QVariantMap params{{u"E"_s, company}};
        if (!employee.isEmpty()) {
            sql += u" AND COD_EMPL = :L"_s;
            params.insert(u"L"_s, employee.toDouble());
        }
        return m_db.queryValue(sql, params).toInt();
    }

private slots:
    void initTestCase()
    {
        // A skip here skips every test in the class, not just the workbook ones.
        if (!ExportRead::unzipAvailable())
            QSKIP("unzip is not installed");
        QVERIFY(m_dir.isValid());
        m_db.createSchema();
        m_db.fillDemo(DemoOptions::ofSize(12));
        m_user = CnmTest::demoClerk(m_db);
    }

    // The workbook of a company: the three lists, each with the company's
    // rows, the host's filter applied when there is one.
    void workbook_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("company 1") << 1 << false;
        QTest::newRow("company 7") << 7 << false;
        QTest::newRow("company 1, one employee") << 1 << true;
    }
    void workbook()
    {
        QFETCH(int, company);
        QFETCH(bool, filtered);
        // Taking the employee from NM_PRNOV guarantees that the filtered novelties list is not
        // empty.
        const QString employee = filtered ? m_db.queryValue(u"SELECT MIN(COD_EMPL) FROM NM_PRNOV WHERE COD_EMPR = :E"_s,
                                                            {{u"E"_s, company}})
                                                .toString()
                                          : QString();
        const QString file = m_dir.filePath(u"empresa-%1.xlsx"_s.arg(company));
        QStringList args = QStringList{u"--export"_s, file, u"--company"_s, QString::number(company)} + connection();
        // The clause carries its own double quotes inside the argument. The cast to qint64 keeps a
        // large code in plain digits: 12345678 as a double would be formatted as 1.23457e+07.
        if (filtered)
            args << u"--filter"_s << u"\"AND COD_EMPL = %1\""_s.arg(qint64(employee.toDouble()));
        const Run r = zhost(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QList<ExportRead::Sheet> sheets = ExportRead::readXlsx(file);
        QCOMPARE(sheets.size(), 3);
        // Same order as the sheets, which are matched by index.
        const QStringList tables{u"NM_PRDEF"_s, u"NM_PRNOV"_s, u"NM_PRPAN"_s};
        for (int i = 0; i < 3; ++i) {
            const int rows = count(tables[i], company, employee);
            // Without this, an empty table would let a sheet with only its heading pass.
            QVERIFY(rows > 0);
            // The extra row is the heading: 12 stored rows give 13.
            QCOMPARE(sheets[i].rows.size(), rows + 1);
        }
    }

    void csvList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("table");
        QTest::newRow("headers") << u"headers"_s << u"NM_PRDEF"_s;
        QTest::newRow("novelties") << u"novelties"_s << u"NM_PRNOV"_s;
        QTest::newRow("periods") << u"periods"_s << u"NM_PRPAN"_s;
    }
    void csvList()
    {
        QFETCH(QString, list);
        QFETCH(QString, table);
        const QString file = m_dir.filePath(list + u".csv"_s);
        const Run r = zhost(QStringList{u"--export"_s, file, u"--export-list"_s, list} + connection());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QList<QStringList> records = ExportRead::readCsv(file);
        QCOMPARE(records.size(), count(table, 1) + 1);
        // The size check above ensures there is a first record. The accented heading also shows
        // that non-ASCII text survives the export.
        QCOMPARE(records[0].value(0), u"Identificación"_s);
    }

    // Usage errors stop before the module loads; a file that cannot be
    // written fails the run with the reason. Neither leaves a file.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // Three rows share this path, so a file left by one would fail the next as well.
        const QString csv = m_dir.filePath(u"refused.csv"_s);
        QTest::newRow("csv without a list") << QStringList{u"--export"_s, csv} << csv << 2 << u"--export-list"_s;
        QTest::newRow("unknown list") << QStringList{u"--export"_s, csv, u"--export-list"_s, u"totals"_s} << csv << 2
                                      << u"headers, novelties or periods"_s;
        QTest::newRow("list without export")
            << QStringList{u"--export-list"_s, u"headers"_s} << csv << 2 << u"--export-list needs --export"_s;
        const QString txt = m_dir.filePath(u"refused.txt"_s);
        QTest::newRow("other extension") << QStringList{u"--export"_s, txt} << txt << 2 << u".xlsx or a .csv"_s;
        const QString both = m_dir.filePath(u"both.xlsx"_s);
        QTest::newRow("with --report") << QStringList{u"--export"_s, both, u"--report"_s, m_dir.filePath(u"r.pdf"_s)}
                                       << both << 2 << u"--export runs on its own"_s;
        // The parent folders are never created, so these otherwise valid arguments get as far as
        // writing and exit with 5 instead of 2.
        const QString missing = m_dir.filePath(u"no/such/folder/empresa.xlsx"_s);
        QTest::newRow("folder missing") << QStringList{u"--export"_s, missing} << missing << 5
                                        << u"zhost: No se pudo escribir el archivo"_s;
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // The connection is supplied even here, so that its absence can't be the cause of the
        // refusal.
        const Run r = zhost(args + connection());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
    }
};

CNM_TEST_MAIN_CORE(TstExportZhost)
#include "tst_export_zhost.moc"
