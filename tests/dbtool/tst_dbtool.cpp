// cnmprdb as the office runs it, and the schema steps, check and clerk
// grants underneath it.

#include "clerkgrants.h"
#include "schemacheck.h"
#include "testsupport.h"

#include "core/exceptions.h"
#include "engine.h"
#include "schema.h"
#include "schemamigrations.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

// Qt Test runs the private slots in the order declared here and calls a slot once per row of the
// matching _data slot. A test works on its own TestDatabase or temporary folder, so no state
// passes between tests. Some go through the built program with cnmprdb() and target(), others call
// the schema and grant functions on an Engine, and several do both to show that the two agree.
class TestDbTool : public QObject
{
    Q_OBJECT

private slots:
    void createMakesAnEmptyCurrentSchemaOnce();
    void commandsRefuseBadUse_data();
    void commandsRefuseBadUse();
    void checkSaysWhatDiffers_data();
    void checkSaysWhatDiffers();
    void databaseOfVersionOneUpgrades();
    void upgradeRunsEveryStepInOneTransaction();
    void upgradeRefusesWhatItCannotReach_data();
    void upgradeRefusesWhatItCannotReach();
    void grantStatementsQuoteTheCode();
    void badClerkCodesAreRefused_data();
    void badClerkCodesAreRefused();
    void clerkRoleWritesOnlyTheMaintainedTables();
    void upgradeRenewsTheClerksGrants();

private:
    // What one run of the command left behind. The exit code starts at -1, which no test expects,
    // so a run that never started, hung or crashed can't pass for a refusal with 1 or 2.
    struct Run
    {
        int exitCode = -1;
        QString out, err;
    };
    static Run cnmprdb(const QStringList &args);
    // The command's own way of naming the test database.
    static QStringList target(const TestDatabase &db);
};

// Starts the built program, waits up to 60 seconds and collects its exit code and both output
// streams. A program that can't be started also ends in the early return, with -1 and empty texts.
TestDbTool::Run TestDbTool::cnmprdb(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(CNM_DBTOOL_FILE), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        // The killed process has to be waited for as well, because a QProcess must not be
        // destroyed while its child still runs.
        p.waitForFinished();
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Gives the arguments to append after the command and its options. The alias is a file path under
// SQLite and a database name under PostgreSQL, hence the two forms.
QStringList TestDbTool::target(const TestDatabase &db)
{
    if (!CnmTest::isPg())
        return {QStringLiteral("--file"), db.params().alias};
    // libpq takes the last value of a repeated keyword
    return {QStringLiteral("--pg"),
            QString::fromUtf8(qgetenv("CNMPRDEF_TEST_PG")) + QStringLiteral(" dbname=") + db.params().alias};
}

void TestDbTool::createMakesAnEmptyCurrentSchemaOnce()
{
    TestDatabase db;
    // No createSchema() here, unlike in most other tests: the command itself has to make the
    // tables in a database that has none.
    const Run created = cnmprdb(QStringList{QStringLiteral("create")} + target(db));
    QCOMPARE(created.exitCode, 0);
    QVERIFY2(created.err.isEmpty(), qPrintable(created.err));

    for (const TableDef &t : PayrollTables())
        QCOMPARE(db.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + t.name).toInt(), 0);
    QCOMPARE(db.queryValue(QStringLiteral("SELECT VERSION FROM ") + SchemaVersionTable()).toInt(),
             PayrollSchemaVersion());
    // The counts above say nothing about columns or keys; exit code 0 from check means that the
    // whole structure matches the schema.
    const Run checked = cnmprdb(QStringList{QStringLiteral("check")} + target(db));
    QCOMPARE(checked.exitCode, 0);

    // a second create changes nothing and says why
    db.exec(
        QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES ('CLERK9', 'x', 1, 'A')"));
    const Run again = cnmprdb(QStringList{QStringLiteral("create")} + target(db));
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QLatin1String("already holds payroll tables")), qPrintable(again.err));
    // The clerk inserted before the second create is still there, so the refusal came before any
    // table was dropped or emptied.
    QCOMPARE(db.queryValue(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")).toInt(), 1);

    // An upgrade with no steps to run counts as success, so it can be repeated without harm to a
    // calling script.
    const Run upgraded = cnmprdb(QStringList{QStringLiteral("upgrade")} + target(db));
    QCOMPARE(upgraded.exitCode, 0);
    QVERIFY2(upgraded.out.contains(QLatin1String("nothing to do")), qPrintable(upgraded.out));
}

void TestDbTool::commandsRefuseBadUse_data()
{
    // Exit code 2 stands for a command line that can't be understood, 1 for a well-formed command
    // that failed at its work. Only the two missing-file rows reach the second kind.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // A placeholder: the test swaps it for a path in its temporary folder before the command runs.
    const QString s = QStringLiteral("x.db");
    QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("name one command");
    QTest::newRow("unknown command") << QStringList{QStringLiteral("drop"), QStringLiteral("--file"), s} << 2
                                     << QStringLiteral("name one command");
    QTest::newRow("no database") << QStringList{QStringLiteral("create")} << 2 << QStringLiteral("--file FILE or");
    QTest::newRow("two databases") << QStringList{QStringLiteral("check"), QStringLiteral("--file"), s,
                                                  QStringLiteral("--pg"), QStringLiteral("dbname=x")}
                                   << 2 << QStringLiteral("--file FILE or");
    QTest::newRow("grants without user") << QStringList{QStringLiteral("grants")} << 2 << QStringLiteral("--user CODE");
    // Printing the grants needs no database, but --apply does, so the same arguments without
    // --apply would be accepted.
    QTest::newRow("apply without server") << QStringList{QStringLiteral("grants"), QStringLiteral("--user"),
                                                         QStringLiteral("ADMIN"), QStringLiteral("--apply")}
                                          << 2 << QStringLiteral("--user CODE");
    QTest::newRow("check of a missing file")
        << QStringList{QStringLiteral("check"), QStringLiteral("--file"), s} << 1 << QStringLiteral("does not exist");
    QTest::newRow("upgrade of a missing file")
        << QStringList{QStringLiteral("upgrade"), QStringLiteral("--file"), s} << 1 << QStringLiteral("does not exist");
}

void TestDbTool::commandsRefuseBadUse()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // The folder is new for each row, so x.db can't exist in it. SQLite creates a missing file
    // when it opens one, and the emptiness test at the end catches a command that opened the
    // database before looking for the file.
    QTemporaryDir dir;
    // Only an argument equal to x.db is replaced; options and the text dbname=x pass through
    // unchanged.
    for (QString &a : args)
        if (a == u"x.db")
            a = dir.filePath(a);
    const Run r = cnmprdb(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // nothing is left behind by a refused command
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestDbTool::checkSaysWhatDiffers_data()
{
    // Each row is a script that damages a correct schema, with the full list of differences it
    // must cause, in the order reported.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("differences");
    QTest::newRow("missing column") << QStringLiteral("ALTER TABLE NM_PRDEF DROP COLUMN ADJ_GUID")
                                    << QStringList{QStringLiteral("column NM_PRDEF.ADJ_GUID is missing")};
    QTest::newRow("extra column") << QStringLiteral("ALTER TABLE GN_EMPRE ADD COLUMN CIU_EMPR INTEGER")
                                  << QStringList{QStringLiteral("column GN_EMPRE.CIU_EMPR is not in the schema")};
    QTest::newRow("missing table") << QStringLiteral("DROP TABLE NM_PRPAN")
                                   << QStringList{QStringLiteral("table NM_PRPAN is missing")};
    // Rebuilding the table changes two things at once: the code grows from 20 to 30 characters and
    // TIP_USUA leaves the key. Both must be reported, the column before the key.
    QTest::newRow("type and key")
        << QStringLiteral("DROP TABLE GN_PROGR; CREATE TABLE GN_PROGR (COD_PROG VARCHAR(30) NOT NULL, "
                          "TIP_USUA VARCHAR(2), PAT_PROG VARCHAR(255), PRIMARY KEY (COD_PROG))")
        << QStringList{QStringLiteral("column GN_PROGR.COD_PROG is VARCHAR(30), expected VARCHAR(20)"),
                       QStringLiteral("table GN_PROGR has the primary key (COD_PROG), expected (COD_PROG, TIP_USUA)")};
    // The lengths agree with the schema here, so CHAR against VARCHAR alone has to count as a
    // difference.
    QTest::newRow("fixed and varying text")
        << QStringLiteral("DROP TABLE NM_MDEJA; CREATE TABLE NM_MDEJA (COD_EMPR SMALLINT NOT NULL, "
                          "COD_MDEJ VARCHAR(5) NOT NULL, NOM_MDEJ VARCHAR(40), PRIMARY KEY (COD_EMPR, COD_MDEJ))")
        << QStringList{QStringLiteral("column NM_MDEJA.COD_MDEJ is VARCHAR(5), expected CHAR(5)"),
                       QStringLiteral("column NM_MDEJA.NOM_MDEJ is VARCHAR(40), expected CHAR(40)")};
    // The expected number is taken from the program, so this row stays right when the schema moves
    // to a later version.
    QTest::newRow("older version") << QStringLiteral("UPDATE CNM_SCHEMA SET VERSION = 0")
                                   << QStringList{
                                          QStringLiteral("schema version 0, expected %1").arg(PayrollSchemaVersion())};
    QTest::newRow("no version record") << QStringLiteral("DROP TABLE CNM_SCHEMA")
                                       << QStringList{QStringLiteral("no schema version record (table CNM_SCHEMA)")};
}

void TestDbTool::checkSaysWhatDiffers()
{
    QFETCH(QString, change);
    QFETCH(QStringList, differences);
    TestDatabase db;
    db.createSchema();
    auto engine = Engine::open(db.params(), Engine::Mode::Maintain);
    // The untouched schema must show no differences first; whatever turns up later is then due to
    // the change alone.
    QCOMPARE(SchemaDifferences(*engine), QStringList());

    engine->executeScript(change);
    // Compared as a whole list, so an additional false difference fails the test just as a missing
    // one does.
    QStringList found = SchemaDifferences(*engine);
    // SQLite spells a fixed-length text with its collation
    for (QString &line : found)
        line.remove(QLatin1String(" COLLATE RTRIM"));
    QCOMPARE(found, differences);

    // The command opens its own connection, so it sees the change only because the script's work
    // is already committed.
    const Run r = cnmprdb(QStringList{QStringLiteral("check")} + target(db));
    QCOMPARE(r.exitCode, 1);
    // Only the first two words of the first difference are looked for, such as "column
    // NM_PRDEF.ADJ_GUID", which leaves the collation text out of the comparison.
    QVERIFY2(r.out.contains(differences.first().section(u' ', 0, 1)), qPrintable(r.out));
}

void TestDbTool::databaseOfVersionOneUpgrades()
{
    // the first release's schema and rows, as that release made them
    QFile file(QStringLiteral(CNM_DBTOOL_VERSION1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    // The stored script is in SQLite's spelling, so PostgreSQL needs the collation taken out and
    // its own binary type put in. The pattern " BLOB," matches a column only when a comma follows
    // directly; one declared last in its table or with NOT NULL would stay as it is.
    if (CnmTest::isPg()) {
        script.remove(QLatin1String(" COLLATE RTRIM"));
        script.replace(QLatin1String(" BLOB,"), QLatin1String(" BYTEA,"));
    }
    TestDatabase db;
    {
        // This connection lives in an inner block so that it is gone before the separate upgrade
        // process opens the same database.
        auto engine = Engine::open(db.params(), Engine::Mode::Maintain);
        engine->executeScript(script);
        QCOMPARE(StoredSchemaVersion(*engine), 1);
    }

    const Run r = cnmprdb(QStringList{QStringLiteral("upgrade")} + target(db));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    auto engine = Engine::open(db.params(), Engine::Mode::Maintain);
    QCOMPARE(StoredSchemaVersion(*engine), PayrollSchemaVersion());
    // Beyond the right version number, the upgraded tables must equal those of a newly created
    // database, or the steps and the schema definition have drifted apart.
    QCOMPARE(SchemaDifferences(*engine), QStringList());
    // The script puts one row in each of these tables, and the upgrade has to carry them over
    // without loss or duplication.
    for (const char *table : {"NM_PRDEF", "NM_PRNOV", "NM_PRPAN", "GN_USUAR"})
        QCOMPARE(db.queryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 1);
    // The half shows that the amount kept its decimals; a step that turned the column into whole
    // numbers would lose it.
    QCOMPARE(db.queryValue(QStringLiteral("SELECT VAL_TOTA FROM NM_PRNOV")).toDouble(), 450001.5);
    // the change history starts empty, numbering its rows itself
    QCOMPARE(db.queryValue(QStringLiteral("SELECT COUNT(*) FROM NM_PRHIS")).toInt(), 0);
    // HIS_SECU is left out of both inserts. COUNT(DISTINCT) skips nulls, so the result is 2 only
    // if the database gave each row a number of its own.
    for (int i = 0; i < 2; ++i)
        db.exec(QStringLiteral("INSERT INTO NM_PRHIS (HIS_OPER, HIS_TABL, HIS_CAMB) VALUES ('I', 'NM_PRDEF', '{}')"));
    QCOMPARE(db.queryValue(QStringLiteral("SELECT COUNT(DISTINCT HIS_SECU) FROM NM_PRHIS")).toInt(), 2);
    // the application server accepts it again
    QVERIFY(db.connect() != nullptr);

    const Run again = cnmprdb(QStringList{QStringLiteral("upgrade")} + target(db));
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains(QLatin1String("nothing to do")), qPrintable(again.out));
}

void TestDbTool::upgradeRunsEveryStepInOneTransaction()
{
    TestDatabase db;
    db.createSchema();
    auto engine = Engine::open(db.params(), Engine::Mode::Maintain);
    // The made-up steps are numbered from the current version, so they follow on directly whatever
    // that is: from 2 they would lead to 3 and 4.
    const int first = StoredSchemaVersion(*engine);
    const auto createNotes = [](Engine &e) {
        e.executeScript(QStringLiteral("CREATE TABLE NM_NOTAS (COD_EMPR SMALLINT NOT NULL, PRIMARY KEY (COD_EMPR))"));
    };
    const auto addText = [](Engine &e) {
        e.executeScript(QStringLiteral("ALTER TABLE NM_NOTAS ADD COLUMN TEX_NOTA VARCHAR(80)"));
    };
    // Writes a row before it throws, so the rollback has to undo data of the failing step as well
    // as the table made by the step before.
    const auto fail = [](Engine &e) {
        e.executeScript(QStringLiteral("INSERT INTO NM_NOTAS (COD_EMPR) VALUES (1)"));
        throw EServerError(QStringLiteral("step failed"));
    };

    // a later step fails: the earlier one is undone with it, DDL included
    const QList<SchemaMigration> failing{{first + 1, QStringLiteral("notes"), createNotes},
                                         {first + 2, QStringLiteral("broken"), fail}};
    QVERIFY_THROWS_EXCEPTION(EServerError, UpgradeSchema(*engine, failing));
    QCOMPARE(StoredSchemaVersion(*engine), first);
    // A table that doesn't exist has an empty column list, so this shows that the CREATE TABLE was
    // rolled back.
    QVERIFY(engine->tableColumns(QStringLiteral("NM_NOTAS")).isEmpty());

    // The same first step is used again. It can succeed only because the failed attempt left no
    // NM_NOTAS behind.
    const QList<SchemaMigration> steps{{first + 1, QStringLiteral("notes"), createNotes},
                                       {first + 2, QStringLiteral("note text"), addText}};
    const SchemaUpgrade done = UpgradeSchema(*engine, steps);
    QCOMPARE(done.from, first);
    QCOMPARE(done.to, first + 2);
    // The descriptions come back in the order in which the steps ran.
    QCOMPARE(done.applied, (QStringList{QStringLiteral("notes"), QStringLiteral("note text")}));
    QCOMPARE(StoredSchemaVersion(*engine), first + 2);
    QCOMPARE(engine->tableColumns(QStringLiteral("NM_NOTAS")).size(), 2);

    // run again, it has nothing left to do
    QVERIFY(UpgradeSchema(*engine, steps).applied.isEmpty());
}

void TestDbTool::upgradeRefusesWhatItCannotReach_data()
{
    // A stored version of 0 stands for a database without a version record. The program's own
    // version is that of the last step: with steps 2 and 3 it is 3, so a database at 5 is too new,
    // while step 3 alone can't take a database from 1 to 2.
    QTest::addColumn<int>("stored");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QString>("says");
    QTest::newRow("newer database") << 5 << QList<int>{2, 3} << QStringLiteral("newer than this program's 3");
    QTest::newRow("gap in the steps") << 1 << QList<int>{3}
                                      << QStringLiteral("No step leads from schema version 1 to 2");
    QTest::newRow("no version record") << 0 << QList<int>{2} << QStringLiteral("holds no payroll tables");
}

void TestDbTool::upgradeRefusesWhatItCannotReach()
{
    QFETCH(int, stored);
    QFETCH(QList<int>, steps);
    QFETCH(QString, says);
    TestDatabase db;
    db.createSchema();
    auto engine = Engine::open(db.params(), Engine::Mode::Maintain);
    // Version 0 is produced by dropping the table, not by storing a zero. StoredSchemaVersion()
    // reports 0 for the missing table, so the last comparison holds for every row.
    if (stored == 0)
        engine->executeScript(QStringLiteral("DROP TABLE CNM_SCHEMA"));
    else
        StoreSchemaVersion(*engine, stored);
    // Shared by reference with every step in the list. It must still be false at the end, since a
    // refusal has to come before the first step runs.
    bool ran = false;
    QList<SchemaMigration> list;
    for (int v : steps)
        list.append({v, QStringLiteral("step %1").arg(v), [&ran](Engine &) { ran = true; }});
    // A plain try block, because the text of the exception is checked too. QFAIL leaves the test
    // if nothing was thrown.
    try {
        UpgradeSchema(*engine, list);
        QFAIL("the upgrade ran");
    } catch (const EServerError &e) {
        QVERIFY2(e.Message().contains(says), qPrintable(e.Message()));
    }
    QVERIFY(!ran);
    QCOMPARE(StoredSchemaVersion(*engine), stored);
}

void TestDbTool::grantStatementsQuoteTheCode()
{
    QCOMPARE(ClerkGrantStatements(QStringLiteral("ADMIN")).first(), QStringLiteral("CREATE ROLE \"ADMIN\" LOGIN"));
    // Seven characters, so the length limit lets it through and the quoting has to cope with it.
    // The inner quote is doubled, making "X"";DROP" a single role name.
    const QStringList hostile = ClerkGrantStatements(QStringLiteral("X\";DROP"));
    for (const QString &statement : hostile) {
        QVERIFY2(statement.endsWith(QLatin1String(" \"X\"\";DROP\"")) || statement.contains(u"\"X\"\";DROP\" LOGIN"),
                 qPrintable(statement));
        // An undoubled quote would end the name after X and let the rest run as a statement of its
        // own.
        QVERIFY(!statement.contains(QLatin1String("\"X\";")));
    }
    // every table of the schema is reachable, only the maintained ones writable
    const QString all = hostile.join(u'\n');
    for (const TableDef &t : PayrollTables())
        QVERIFY2(all.contains(t.name), qPrintable(t.name));
    // The order of the statements is fixed: the role is created first, then come the write grants,
    // since a grant needs an existing role.
    QCOMPARE(hostile.at(1), QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON NM_PRDEF, NM_PRNOV, NM_PRPAN TO "
                                           "\"X\"\";DROP\""));
}

void TestDbTool::badClerkCodesAreRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << QString();
    // Nine characters. The tests below log in with codes of eight, so this is the first length to
    // be refused.
    QTest::newRow("longer than the user table holds") << QStringLiteral("ABCDEFGHI");
    QTest::newRow("blank") << QStringLiteral("A B");
    QTest::newRow("control character") << QStringLiteral("A\nB");
}

void TestDbTool::badClerkCodesAreRefused()
{
    QFETCH(QString, code);
    QVERIFY_THROWS_EXCEPTION(Exception, ClerkGrantStatements(code));
    // The value is present, so this is exit code 1 and not a usage error. Standard output must
    // stay empty, or part of a grant script could be passed on to the server.
    const Run r = cnmprdb({QStringLiteral("grants"), QStringLiteral("--user"), code});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
}

void TestDbTool::clerkRoleWritesOnlyTheMaintainedTables()
{
    if (!CnmTest::isPg())
        QSKIP("roles are PostgreSQL's");
    TestDatabase db;
    db.createSchema();
    db.fillDemo(DemoOptions::ofSize(4));
    // roles belong to the whole server: one of this run's own, with the
    // upper case and the quote that need quoting
    const QString code = QStringLiteral("T\"%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    // The order matters: PostgreSQL refuses to drop a role that still holds privileges, and DROP
    // OWNED takes those away first.
    const auto dropRole = [&] {
        db.exec(QStringLiteral("DROP OWNED BY %1").arg(ClerkRole(code)));
        db.exec(QStringLiteral("DROP ROLE %1").arg(ClerkRole(code)));
    };
    const Run first = cnmprdb(
        QStringList{QStringLiteral("grants"), QStringLiteral("--user"), code, QStringLiteral("--apply")} + target(db));
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.out.contains(QLatin1String("created")), qPrintable(first.out));
    try {
        auto admin = Engine::open(db.params(), Engine::Mode::Maintain);
        // Applying the grants a second time must work and find the role already there.
        QVERIFY(!ApplyClerkGrants(*admin, code).roleCreated);

        SConnectionParams asClerk = db.params();
        // The login takes the plain code, while SQL text needs the quoted form from ClerkRole().
        // The role has no password, so the test server must admit it without one.
        asClerk.user = code;
        auto clerk = Engine::open(asClerk, Engine::Mode::Maintain);
        QVERIFY(clerk->query({QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE"), {}}).rows.first().value(0).toInt() > 0);
        QVERIFY(clerk->query({QStringLiteral("SELECT VERSION FROM CNM_SCHEMA"), {}}).rows.size() == 1);
        // Only the permission is tested; how many rows the demo data has for this company doesn't
        // matter.
        QCOMPARE(clerk->execute({QStringLiteral("DELETE FROM NM_PRPAN WHERE COD_EMPR = 1"), {}}) >= 0, true);
        QVERIFY_THROWS_EXCEPTION(Exception, clerk->execute({QStringLiteral("DELETE FROM GN_EMPRE"), {}}));
        // the history of the clerk's changes is appended to, never rewritten
        QCOMPARE(
            clerk->execute({QStringLiteral("INSERT INTO NM_PRHIS (HIS_OPER, HIS_TABL) VALUES ('D', 'NM_PRPAN')"), {}}),
            1);
        // The refused statements share one connection, so a refusal must not leave it in a failed
        // transaction that blocks the next statement.
        QVERIFY_THROWS_EXCEPTION(Exception, clerk->execute({QStringLiteral("UPDATE NM_PRHIS SET HIS_OPER = 'I'"), {}}));
        QVERIFY_THROWS_EXCEPTION(Exception, clerk->execute({QStringLiteral("DELETE FROM NM_PRHIS"), {}}));
        // No grant covers this: in PostgreSQL, dropping a table is left to its owner, and the
        // clerk owns none.
        QVERIFY_THROWS_EXCEPTION(Exception, clerk->executeScript(QStringLiteral("DROP TABLE NM_PRDEF")));
    } catch (...) {
        // The role would outlive the test database, so it is removed before the exception goes on
        // to Qt Test.
        dropRole();
        throw;
    }
    dropRole();
}

// A clerk granted under version 1 posts on after the upgrade: every post now
// appends to the change history, which that clerk's grants did not name.
void TestDbTool::upgradeRenewsTheClerksGrants()
{
    if (!CnmTest::isPg())
        QSKIP("roles are PostgreSQL's");
    QFile file(QStringLiteral(CNM_DBTOOL_VERSION1));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString script = QString::fromUtf8(file.readAll());
    script.remove(QLatin1String(" COLLATE RTRIM"));
    script.replace(QLatin1String(" BLOB,"), QLatin1String(" BYTEA,"));
    TestDatabase db;
    // The engine is a temporary, so its connection ends with this statement, before the upgrade
    // starts.
    Engine::open(db.params(), Engine::Mode::Maintain)->executeScript(script);
    const QString code = QStringLiteral("U%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    const QString role = ClerkRole(code);
    // the grants as the first release gave them
    db.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
    const auto dropRole = [&] {
        db.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        db.exec(QStringLiteral("DROP ROLE %1").arg(role));
    };
    try {
        // These two grants name no NM_PRHIS, so the insert further down can work only with rights
        // added by the upgrade.
        db.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON NM_PRDEF, NM_PRNOV, NM_PRPAN TO %1").arg(role));
        db.exec(QStringLiteral("GRANT SELECT ON NM_NOVED, BI_EMPLE, NM_MDEJA, NM_CONTR, NM_CONCE, GN_TERCE, GN_EMPRE, "
                               "GN_USUAR, GN_PROGR, CNM_SCHEMA TO %1")
                    .arg(role));

        // The clerk's code is not among the arguments; the command has to find out from the server
        // whose grants to renew.
        const Run r = cnmprdb(QStringList{QStringLiteral("upgrade")} + target(db));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QLatin1String("grants renewed for the clerks ") + code), qPrintable(r.out));

        SConnectionParams asClerk = db.params();
        asClerk.user = code;
        auto clerk = Engine::open(asClerk, Engine::Mode::Maintain);
        QCOMPARE(
            clerk->execute({QStringLiteral("INSERT INTO NM_PRHIS (HIS_OPER, HIS_TABL) VALUES ('U', 'NM_PRDEF')"), {}}),
            1);
        // Renewal must not give too much either: the history stays closed to deletion.
        QVERIFY_THROWS_EXCEPTION(Exception, clerk->execute({QStringLiteral("DELETE FROM NM_PRHIS"), {}}));
    } catch (...) {
        dropRole();
        throw;
    }
    dropRole();
}

CNM_TEST_MAIN_CORE(TestDbTool)
#include "tst_dbtool.moc"
