// zhost as a user runs it: a separate process, the session printed as JSON.

#include "sessionuser.h"

#include "engine.h"
#include "schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

// Each test starts the real program through zhost() and judges it by exit code, output and, for a
// running process, its /proc entries. initTestCase() picks the database for all of them: a
// prepared PostgreSQL one, or the SQLite demo file that zhost makes itself.
class TestZhost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void printSession_data();
    void printSession();
    void failedLoadStillPrintsAndFails();
    void helpListsEveryOption();
    void passwordLeavesTheEnvironment();
    void demoDatabaseOfAnEarlierVersionIsUpgraded();

private:
    struct Run
    {
        // Stays -1 when the process did not start, timed out or crashed, so such a run passes
        // neither a test for 0 nor one for a positive code.
        int exitCode = -1;
        QByteArray out, err;
    };
    Run zhost(const QStringList &args, const QString &password = QString());
    // The connection of the chosen engine: the demo database for SQLite.
    QStringList connection() const;

    // Shared by all tests, so a demo database made by one run is found again by the next. The
    // folder is removed along with this object.
    QTemporaryDir m_home;
    // Null means SQLite. connection() and printSession() branch on this pointer instead of asking
    // for the engine again.
    std::unique_ptr<TestDatabase> m_db;
    QString m_user;
};

void TestZhost::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The schema must exist before the demo rows go in. With SQLite nothing is prepared, as zhost
    // creates its own database on first use.
    if (CnmTest::isPg()) {
        m_db = std::make_unique<TestDatabase>();
        m_db->createSchema();
        m_db->fillDemo(DemoOptions::ofSize(8));
        m_user = SessionUser(*m_db);
    }
}

QStringList TestZhost::connection() const
{
    // No arguments at all leave zhost to its default connection, the demo database.
    if (!m_db)
        return {};
    const SConnectionParams p = m_db->params();
    return {QStringLiteral("--protocol"), p.protocol, QStringLiteral("--server"), p.server,
            QStringLiteral("--alias"),    p.alias,    QStringLiteral("--user"),   m_user};
}

// Runs zhost to its end and returns what it printed. The password travels in the environment, not
// among the arguments, and an empty one leaves the variable unset.
TestZhost::Run TestZhost::zhost(const QStringList &args, const QString &password)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The demo database is made in here on first use, not in the user's folder.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
    // nor does a settings file of the user's choose the connection
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    // A value set in the shell that runs the tests would otherwise reach the rows that expect no
    // password.
    env.remove(QStringLiteral("ZHOST_PASSWORD"));
    if (!password.isEmpty())
        env.insert(QStringLiteral("ZHOST_PASSWORD"), password);
    p.setProcessEnvironment(env);
    // A read from standard input meets end of file at once instead of waiting for someone to type.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(CNM_ZHOST_FILE), args);
    Run r;
    // The wait, two minutes at most, also fails when the program could not be started. Output is
    // then dropped and the caller sees exit code -1.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Each row adds its arguments to those of the connection and lists just the keys it is about.
// printSession() checks the remaining ones for every row.
void TestZhost::printSession_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");
    // A null value: the key must be absent.
    QTest::addColumn<QVariantMap>("expected");

    const QString sl = QStringLiteral("gSlParams");
    const QString hpv = QStringLiteral("gStParHpv");
    // QVariant() and QString() differ here: the first demands that gSlParams is missing, the
    // second that the key is present with an empty text.
    QTest::newRow("no filter, no password")
        << QStringList() << QString()
        << QVariantMap{{sl, QVariant()}, {hpv, QString()}, {QStringLiteral("gStParPas"), QString()}};
    QTest::newRow("password masked") << QStringList() << QStringLiteral("s3cret-Pw")
                                     << QVariantMap{{QStringLiteral("gStParPas"), QStringLiteral("***")}};
    QTest::newRow("filter split")
        << QStringList{QStringLiteral("--filter"), QStringLiteral("alpha \"AND COD_EMPL > 0\"")} << QString()
        << QVariantMap{{sl, QStringList{QStringLiteral("alpha"), QStringLiteral("AND COD_EMPL > 0")}},
                       {hpv, QStringLiteral("AND COD_EMPL > 0")}};
    // The filter reaches gStParHpv with its three blanks intact, although no list is made from it.
    QTest::newRow("blank filter not split") << QStringList{QStringLiteral("--filter"), QStringLiteral("   ")}
                                            << QString() << QVariantMap{{sl, QVariant()}, {hpv, QStringLiteral("   ")}};
    QTest::newRow("version and date") << QStringList{QStringLiteral("--version"), QStringLiteral("2.5;2024-06-15")}
                                      << QString()
                                      << QVariantMap{{QStringLiteral("gStVersionCliente"), QStringLiteral("2.5")},
                                                     {QStringLiteral("gStFechaCliente"), QStringLiteral("2024-06-15")}};
    QTest::newRow("company") << QStringList{QStringLiteral("--company"), QStringLiteral("7")} << QString()
                             << QVariantMap{{QStringLiteral("gStParEmp"), QStringLiteral("7")}};
}

void TestZhost::printSession()
{
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(QVariantMap, expected);

    const Run r = zhost(QStringList{QStringLiteral("--print-session")} + connection() + args, password);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Standard output must be one JSON document and nothing else: a stray message printed there
    // would make the parse fail.
    QJsonParseError error;
    const QJsonObject session = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());

    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Only a QVariant without a value counts as null in Qt 6, so one holding an empty QString
        // goes on to the comparison below. Lists are compared as string lists, because a JSON
        // array comes back as a list of variants.
        if (it.value().isNull())
            QVERIFY2(!session.contains(it.key()), qPrintable(it.key()));
        else if (it.value().typeId() == QMetaType::QStringList)
            QCOMPARE(session.value(it.key()).toVariant().toStringList(), it.value().toStringList());
        else
            QCOMPARE(session.value(it.key()).toVariant(), it.value());
    }
    // Guarded, because every output contains the empty text. Both streams are searched, as a
    // message could give the password away as easily as the JSON.
    if (!password.isEmpty()) {
        QVERIFY(!r.out.contains(password.toUtf8()));
        QVERIFY(!r.err.contains(password.toUtf8()));
    }

    // The rest of what the load stored, whatever the arguments.
    if (m_db) {
        QCOMPARE(session.value(QStringLiteral("gStProtocolo")).toString(), QStringLiteral("postgresql"));
        QCOMPARE(session.value(QStringLiteral("gStAliasCnx")).toString(), m_db->params().alias);
    } else {
        QCOMPARE(session.value(QStringLiteral("gStProtocolo")).toString(), QStringLiteral("sqlite"));
        // The path inside the temporary folder shows that zhost followed XDG_DATA_HOME and did not
        // touch the user's own demo database.
        QVERIFY(session.value(QStringLiteral("gStAliasCnx")).toString().startsWith(m_home.path()));
        QCOMPARE(session.value(QStringLiteral("gStParUsu")).toString(), QStringLiteral("ADMIN"));
    }
    // These identities are constants that tst_session.cpp checks too, so a change to one has to be
    // made in both tests.
    QCOMPARE(session.value(QStringLiteral("gStServerGUIDNet")).toString(),
             QStringLiteral("{6499AFFF-4672-4B97-B373-9F3AE9C58F0A}"));
    QCOMPARE(session.value(QStringLiteral("gStServerNameNet")).toString(), QStringLiteral("ZNmPrdefBD.ZNmPrdef"));
    QCOMPARE(session.value(QStringLiteral("gStServerGUID")).toString(),
             QStringLiteral("{22FE1652-48E2-4911-A421-385C8AA7DFC2}"));
    QCOMPARE(session.value(QStringLiteral("gStServerName")).toString(), QStringLiteral("ZNmPrdef.ZNmPrdefDmr"));
    QCOMPARE(session.value(QStringLiteral("gStPublicKeyToken")).toString().size(), 16);
    // Their values depend on the run, so it is enough that the keys are there, even if empty.
    for (const char *key : {"gStParSrv", "gStVersionCliente", "gStFechaCliente"})
        QVERIFY2(session.contains(QString::fromLatin1(key)), key);
}

void TestZhost::failedLoadStillPrintsAndFails()
{
    const QString password = QStringLiteral("n0t-Shown");
    const Run r = zhost({QStringLiteral("--print-session"), QStringLiteral("--protocol"),
                         QStringLiteral("nosuchprotocol"), QStringLiteral("--alias"), QStringLiteral("x")},
                        password);
    // Greater than 0, not merely different from 0: the -1 of a crash or a timeout must not pass
    // for an orderly failure.
    QVERIFY(r.exitCode > 0);
    QVERIFY(!r.err.trimmed().isEmpty());
    const QJsonObject session = QJsonDocument::fromJson(r.out).object();
    // The arguments are stored even though the load fails, so the printed session shows what was
    // asked for, still with the password masked.
    QCOMPARE(session.value(QStringLiteral("gStProtocolo")).toString(), QStringLiteral("nosuchprotocol"));
    QCOMPARE(session.value(QStringLiteral("gStParPas")).toString(), QStringLiteral("***"));
    QVERIFY(!r.out.contains(password.toUtf8()) && !r.err.contains(password.toUtf8()));
}

void TestZhost::helpListsEveryOption()
{
    const Run r = zhost({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    for (const char *option :
         {"--protocol", "--alias", "--server", "--user", "--company", "--filter", "--version", "--print-session",
          "--report", "--per-header", "--totals", "--pdfa", "--help", "ZHOST_PASSWORD"})
        QVERIFY2(r.out.contains(option), option);
    // The password has no option of its own. The help names the ZHOST_PASSWORD variable instead.
    QVERIFY(!r.out.contains("--password"));
}

// A running zhost holds the password no longer in its environment, where any
// child would inherit it and /proc shows it, and writes no core file.
void TestZhost::passwordLeavesTheEnvironment()
{
    const QByteArray password = "3nv-Pw-q7Zk";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
    env.insert(QStringLiteral("ZHOST_PASSWORD"), QString::fromLatin1(password));
    env.insert(QStringLiteral("CNM_TEST_MARK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    // Without --print-session the program keeps running, which the test needs in order to read its
    // /proc entries. zhost() cannot be used here, since it waits for the end.
    p.start(QStringLiteral(CNM_ZHOST_FILE), connection());
    QVERIFY(p.waitForStarted());
    // A failed QVERIFY returns from the function at once, so the guard is what stops the process
    // on every way out. It is destroyed before p and can still use it.
    const auto stop = qScopeGuard([&p] {
        p.kill();
        p.waitForFinished();
    });
    const QString proc = QStringLiteral("/proc/%1/").arg(p.processId());

    // the environment as the process was started with it, until zhost has
    // read the password (the marker proves the file was read at all)
    const auto environment = [&] {
        QFile f(proc + QStringLiteral("environ"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Linux gives the /proc files of a process that may not be dumped to root, and then another
    // user cannot read its environment. In that case the check is left out, and the test goes on
    // with the limits.
    const bool readable = geteuid() == 0 || QFileInfo(proc + QStringLiteral("environ")).ownerId() != 0;
    if (readable) {
        // The process starts with the variable set and removes it a little later, so the test
        // polls for up to 30 seconds. An empty read lacks the marker and does not count as
        // success.
        QTRY_VERIFY_WITH_TIMEOUT(environment().contains("CNM_TEST_MARK=1") && !environment().contains("ZHOST_PASSWORD"),
                                 30000);
        // Looks for the value as well, which could remain in that memory after the name has gone.
        QVERIFY(!environment().contains(password));
    }
    // The entries read next exist just as long as the process does.
    QCOMPARE(p.state(), QProcess::Running);

    QFile limits(proc + QStringLiteral("limits"));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray core;
    // The columns of this table are padded with blanks, which simplified() reduces to one. The two
    // zeros are the soft and the hard limit, so the process cannot raise its own limit again
    // without privileges.
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            core = line.simplified();
    QVERIFY2(core.startsWith("Max core file size 0 0"), core.constData());
}

// A demo database made by the program before the change history: the next
// run adds the history table and goes on with the rows it holds.
void TestZhost::demoDatabaseOfAnEarlierVersionIsUpgraded()
{
    if (CnmTest::isPg())
        QSKIP("the demo database is an SQLite file");
    // Makes sure the demo database exists, and its printed alias tells where the file is.
    const Run first = zhost({QStringLiteral("--print-session")});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    SConnectionParams demo;
    demo.protocol = QStringLiteral("sqlite");
    demo.alias = QJsonDocument::fromJson(first.out).object().value(QStringLiteral("gStAliasCnx")).toString();
    qlonglong headers = 0;
    {
        // The block ends the use of this engine before zhost opens the same file again.
        auto engine = Engine::open(demo, Engine::Mode::Maintain);
        // An earlier database is imitated by two changes together: the history table is gone and
        // the stored schema version is back at 1.
        engine->executeScript(QStringLiteral("DROP TABLE NM_PRHIS"));
        StoreSchemaVersion(*engine, 1);
        headers =
            engine->query({QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF"), {}}).rows.first().value(0).toLongLong();
    }
    // An empty table would make the comparison at the end meaningless, as 0 would equal 0.
    QVERIFY(headers > 0);

    const Run again = zhost({QStringLiteral("--print-session")});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    auto engine = Engine::open(demo, Engine::Mode::Maintain);
    // Three things show a true upgrade: the stored version is the current one, the history table
    // has columns again, and the row count is unchanged.
    QCOMPARE(StoredSchemaVersion(*engine), PayrollSchemaVersion());
    QVERIFY(!engine->tableColumns(QStringLiteral("NM_PRHIS")).isEmpty());
    QCOMPARE(engine->query({QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF"), {}}).rows.first().value(0).toLongLong(),
             headers);
}

CNM_TEST_MAIN_CORE(TestZhost)
#include "tst_zhost.moc"
