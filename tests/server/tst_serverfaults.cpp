// Faults the application server meets on either engine: rows locked by
// another session, a header deleted with its details, sessions left in a
// transaction, and the server argument's connection keywords.
#include "testsupport.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"

#include <QtTest>

namespace {

using Keywords = QList<QPair<QString, QString>>;

// Keeps the cursor's column order, so a name's index in this list is also the index of its value
// in an SRow. headerChange, setValue and the employee lookup in the long list test rely on that.
QStringList namesOf(const QList<SColumn> &cols)
{
    QStringList names;
    for (const SColumn &c : cols)
        names.append(c.name);
    return names;
}

using CnmTest::failureOf;

}  // namespace

// Lets addColumn and QFETCH carry the keyword lists through the test data table. The macro
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Keywords)

class TstServerFaults : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // One session shared by the slots that apply changes or open lists directly, opened in
    // initTestCase. Declared after m_db, it is destroyed before it.
    std::unique_ptr<IAppServer> m_server;

    // Writes through m_db, not through the server under test. The reason code starts as 'RV', the
    // value that storedReason is later compared with to show that a refused change stored nothing.
    void insertHeader(double employee, const QString &contract)
    {
        m_db.exec(QStringLiteral("INSERT INTO nm_prdef (act_usua, act_hora, act_esta, cod_empr, cod_empl, nro_cont, "
                                 "cod_mdej) VALUES ('ADMIN', '2025-01-02 10:00:00', 'A', 1, :E, :C, 'RV')"),
                  {{QStringLiteral("E"), employee}, {QStringLiteral("C"), contract}});
    }
    // Numbers the details from 1 in their own key column, cod_conc for novelties and per_disf for
    // periods, so 3 and 2 give concepts 1 to 3 and periods 1 to 2. A count of zero adds no rows.
    void insertDetails(double employee, const QString &contract, int novelties, int periods)
    {
        for (int i = 1; i <= novelties; ++i)
            m_db.exec(QStringLiteral("INSERT INTO nm_prnov (cod_empr, cod_empl, nro_cont, cod_conc, sec_conc) "
                                     "VALUES (1, :E, :C, :K, 0)"),
                      {{QStringLiteral("E"), employee}, {QStringLiteral("C"), contract}, {QStringLiteral("K"), i}});
        for (int i = 1; i <= periods; ++i)
            m_db.exec(QStringLiteral("INSERT INTO nm_prpan (cod_empr, cod_empl, nro_cont, sec_empl, per_disf, "
                                     "fec_cau1, fec_cau2) VALUES (1, :E, :C, 1, :P, '2020-01-01 00:00:00', "
                                     "'2020-12-31 00:00:00')"),
                      {{QStringLiteral("E"), employee}, {QStringLiteral("C"), contract}, {QStringLiteral("P"), i}});
    }
    // Counts over all contracts of the employee. The table name goes in as text because SQL cannot
    // bind an identifier; the employee is a bound parameter.
    int count(const char *table, double employee)
    {
        return m_db
            .queryValue(QStringLiteral("SELECT count(*) FROM %1 WHERE cod_empl = :E").arg(QLatin1String(table)),
                        {{QStringLiteral("E"), employee}})
            .toInt();
    }
    // The header as the list reads it, for a change of it.
    SChange headerChange(SChange::Kind kind, double employee)
    {
        auto cursor = m_server->open({QStringLiteral("DtsPNmPrdef"),
                                      QStringLiteral("select * from nm_prdef where cod_empl = :E"),
                                      {{QStringLiteral("E"), ftFloat, employee}},
                                      {}});
        QList<SRow> rows;
        cursor->fetch(10, rows);
        // The employee must have exactly one header, or the change would be built from an
        // arbitrary one. Asking for up to 10 rows is what lets a second header be noticed.
        if (rows.size() != 1)
            throw EServerError(QStringLiteral("no header %1").arg(employee));
        SChange c;
        c.kind = kind;
        c.columns = namesOf(cursor->columns());
        // The original stays as read, which is how the server can tell that the row has changed
        // since. The values start equal to it, and setValue then alters only them.
        c.original = rows.first();
        c.values = rows.first();
        return c;
    }
    void setValue(SChange &c, const char *column, const QVariant &v)
    {
        // The name must match the cursor's spelling exactly, upper case as in COD_MDEJ: indexOf is
        // case sensitive and gives -1 for an unknown name, which is no valid index into the
        // values.
        c.values[c.columns.indexOf(QLatin1String(column))] = v;
    }
    // Reads through m_db, so it shows what is in the table and not what the server or a dataset
    // holds. Trimming keeps column padding out of the comparison.
    QString storedReason(double employee)
    {
        return m_db
            .queryValue(QStringLiteral("SELECT cod_mdej FROM nm_prdef WHERE cod_empl = :E"),
                        {{QStringLiteral("E"), employee}})
            .toString()
            .trimmed();
    }

private slots:
    void initTestCase()
    {
        // The schema must exist before the server connects. This runs once for the whole class and
        // rows stay between slots, so each test keeps to its own range of employee numbers.
        m_db.createSchema();
        m_server = m_db.connect();
    }

    void headerDeleteRemovesItsDetails()
    {
        insertHeader(2001, QStringLiteral("C-1"));
        insertHeader(2002, QStringLiteral("C-2"));
        insertDetails(2001, QStringLiteral("C-1"), 3, 2);
        insertDetails(2002, QStringLiteral("C-2"), 2, 1);
        // a header of the same employee under another contract keeps its own
        insertHeader(2001, QStringLiteral("C-9"));
        insertDetails(2001, QStringLiteral("C-9"), 1, 1);

        // Read before the update below, so its original still says 'RV' while the table says 'XX'.
        // The delete must then be refused.
        SChange stale = headerChange(SChange::Delete, 2002);
        m_db.exec(QStringLiteral("UPDATE nm_prdef SET cod_mdej = 'XX' WHERE cod_empl = 2002"));
        QCOMPARE(failureOf([&] {
                     m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), {stale});
                 }),
                 QStringLiteral("Record not found or changed by another user"));
        // The refused delete must leave the details too: had they been removed and kept removed
        // before the header check failed, these counts would be 0 and not 2 and 1.
        QCOMPARE(count("nm_prnov", 2002), 2);
        QCOMPARE(count("nm_prpan", 2002), 1);

        // Employee 2001 has two headers, C-1 and C-9, so headerChange would throw here; the query
        // names the contract as well.
        auto cursor = m_server->open(
            {QStringLiteral("DtsPNmPrdef"),
             QStringLiteral("select * from nm_prdef where cod_empl = 2001 and nro_cont = 'C-1'"),
             {},
             {}});
        QList<SRow> rows;
        cursor->fetch(10, rows);
        QCOMPARE(rows.size(), 1);
        // Only the original is filled: a delete has no new values, and the row is identified by
        // what was read.
        SChange del;
        del.kind = SChange::Delete;
        del.columns = namesOf(cursor->columns());
        del.original = rows.first();
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), {del});

        // Counts by contract, since count() would add C-1 and C-9 together and could not show that
        // only the details of C-1 went.
        const auto left = [&](const char *table, const char *contract) {
            return m_db
                .queryValue(QStringLiteral("SELECT count(*) FROM %1 WHERE cod_empl = 2001 AND nro_cont = :C")
                                .arg(QLatin1String(table)),
                            {{QStringLiteral("C"), QLatin1String(contract)}})
                .toInt();
        };
        QCOMPARE(left("nm_prdef", "C-1"), 0);
        QCOMPARE(left("nm_prnov", "C-1"), 0);
        QCOMPARE(left("nm_prpan", "C-1"), 0);
        QCOMPARE(left("nm_prnov", "C-9"), 1);
        QCOMPARE(left("nm_prpan", "C-9"), 1);
        QCOMPARE(count("nm_prnov", 2002), 2);
        QCOMPARE(count("nm_prpan", 2002), 1);
    }

    // Another session holds the row: the post gives up after the bound with
    // the message, stores nothing, and goes through once the row is free.
    void lockedRowPostReturnsWithTheMessage()
    {
        insertHeader(3001, QStringLiteral("L-1"));
        SChange change = headerChange(SChange::Update, 3001);
        setValue(change, "COD_MDEJ", QStringLiteral("NW"));

        // A second session on the same database. Its uncommitted update keeps the row locked until
        // the rollback.
        auto holder = Engine::open(m_db.params(), Engine::Mode::Maintain);
        holder->begin();
        holder->execute({QStringLiteral("UPDATE nm_prdef SET act_esta = 'M' WHERE cod_empl = 3001"), {}});
        const QString message = failureOf(
            [&] { m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), {change}); });
        // The lock is released before anything is compared, because a failing QCOMPARE returns
        // from the slot at once. The rollback also restores act_esta, so the row is again as the
        // change read it and the same change can be applied below.
        holder->rollback();
        QCOMPARE(message, LockWaitMessage());
        QCOMPARE(storedReason(3001), QStringLiteral("RV"));

        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), {change});
        QCOMPARE(storedReason(3001), QStringLiteral("NW"));
    }

    // A table locked whole by another session: a list waits the same bound.
    void lockedTableReadReturnsWithTheMessage()
    {
        if (!CnmTest::isPg())
            QSKIP("SQLite readers do not wait for writers");
        auto holder = Engine::open(m_db.params(), Engine::Mode::Maintain);
        holder->begin();
        // ACCESS EXCLUSIVE is the one PostgreSQL table lock that blocks a plain SELECT; a row lock
        // like the one in the test above would not hold up a reader.
        holder->executeScript(QStringLiteral("LOCK TABLE nm_prdef IN ACCESS EXCLUSIVE MODE"));
        const QString message = failureOf([&] {
            // There is no fetch in here: the wait and the message must come from open itself.
            m_server->open({QStringLiteral("DtsPNmPrdef"), QStringLiteral("select * from nm_prdef"), {}, {}});
        });
        holder->rollback();
        QCOMPARE(message, LockWaitMessage());
        // The same server session must be usable after the failed open. Finding a row relies on
        // headers being in the table, which the slots above leave behind.
        auto cursor = m_server->open({QStringLiteral("DtsPNmPrdef"), QStringLiteral("select * from nm_prdef"), {}, {}});
        QList<SRow> rows;
        cursor->fetch(1, rows);
        QCOMPARE(rows.size(), 1);
    }

    // A list read to its first packet only, and a keyed read meanwhile:
    // once the clerk has left them alone for a few seconds, none of the
    // module's sessions is left inside a transaction.
    void noSessionIdlesInATransaction()
    {
        if (!CnmTest::isPg())
            QSKIP("a PostgreSQL session's state");
        // Employees 5001 to 5300, far more than the first packet of 50, so the list is surely
        // unfinished while the clerk waits.
        for (int i = 1; i <= 300; ++i)
            insertHeader(5000 + i, QStringLiteral("I-%1").arg(i));
        auto list = m_server->open({QStringLiteral("DtsPNmPrdef"), QStringLiteral("select * from nm_prdef"), {}, {}});
        QList<SRow> rows;
        QVERIFY(list->fetch(50, rows));
        auto keyed = m_server->open({QStringLiteral("DtsPBiEmple"), QStringLiteral("select * from bi_emple"), {}, {}});
        // qWait keeps the event loop running, so timers on this thread can fire meanwhile; a plain
        // sleep would hold them up.
        QTest::qWait(2500);  // the clerk looks at the screen
        const QList<SRow> sessions = m_db.queryRows(
            QStringLiteral("SELECT state, query FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid()"));
        // Without other sessions in the result the loop below would pass without checking
        // anything. The query leaves out m_db's own session.
        QVERIFY(sessions.size() >= 2);
        // The prefix also matches "idle in transaction (aborted)". On failure the session's last
        // query is printed, to show which read left it open.
        for (const SRow &s : sessions)
            QVERIFY2(!s.value(0).toString().startsWith(QLatin1String("idle in transaction")),
                     qPrintable(s.value(1).toString()));
        // the rest of the list still comes, whole and once, in the state it began with
        m_db.exec(QStringLiteral("DELETE FROM nm_prdef WHERE cod_empl > 5250"));
        // Each fetch appends to rows, which already holds the first 50, and returns false once the
        // list is at its end.
        while (list->fetch(100, rows)) {
        }
        const int employee = int(namesOf(list->columns()).indexOf(QStringLiteral("COD_EMPL")));
        QList<double> employees;
        for (const SRow &r : rows)
            employees.append(r.value(employee).toDouble());
        // At least 300, since headers of other tests share the table. The query has no order, so
        // each employee is counted instead of looked up by position: 0 would mean a lost row, 2 a
        // repeated one.
        QVERIFY(rows.size() >= 300);
        for (int i = 1; i <= 300; ++i)
            QCOMPARE(employees.count(5000 + i), 1);
    }

    // After "Record not found or changed by another user." cancelling shows
    // the row as stored now, so the next edit of it goes through; a row
    // deleted meanwhile leaves the list.
    void cancelAfterStaleEditRereadsTheRow_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("changed meanwhile") << false;
        QTest::newRow("deleted meanwhile") << true;
    }
    void cancelAfterStaleEditRereadsTheRow()
    {
        QFETCH(bool, deleted);
        // The slot runs once for each data row with the same employee numbers, so what the
        // previous run left must go first.
        m_db.exec(QStringLiteral("DELETE FROM nm_prdef WHERE cod_empl BETWEEN 4001 AND 4002"));
        insertHeader(4001, QStringLiteral("S-1"));
        insertHeader(4002, QStringLiteral("S-2"));
        SDCOMConnection conn;
        conn.Open(m_db.params());
        SClientDataSet ds(QStringLiteral("QryNmPrdef"));
        ds.SetRemoteServer(&conn);
        ds.SetProviderName(QStringLiteral("DtsPNmPrdef"));
        ds.SetSMainTable(QStringLiteral("NM_PRDEF"));
        // The order puts 4001 first, making it the current record that Edit works on and that the
        // other session changes.
        ds.SetSQL({QStringLiteral("select * from nm_prdef where cod_empl between 4001 and 4002 order by cod_empl")});
        ds.Open();
        ds.Edit();
        ds.FieldByName(QStringLiteral("COD_MDEJ"))->SetAsString(QStringLiteral("AA"));
        m_db.exec(
            deleted ? QStringLiteral("DELETE FROM nm_prdef WHERE cod_empl = 4001")
                    : QStringLiteral("UPDATE nm_prdef SET cod_mdej = 'ZZ', act_usua = 'OTHER' WHERE cod_empl = 4001"));
        QCOMPARE(failureOf([&] { ds.Post(); }), QStringLiteral("Record not found or changed by another user"));
        // A refused post keeps what the user typed; only Cancel gives it up.
        QCOMPARE(ds.FieldByName(QStringLiteral("COD_MDEJ"))->AsString().trimmed(), QStringLiteral("AA"));
        ds.Cancel();
        if (deleted) {
            // The deleted row is gone from the dataset, 2 records becoming 1, and the current
            // record is now the neighbour 4002.
            QCOMPARE(ds.RecordCount(), 1);
            QCOMPARE(ds.FieldByName(QStringLiteral("COD_EMPL"))->AsFloat(), 4002.0);
            return;
        }
        QCOMPARE(ds.RecordCount(), 2);
        QCOMPARE(ds.FieldByName(QStringLiteral("COD_MDEJ"))->AsString().trimmed(), QStringLiteral("ZZ"));
        QCOMPARE(ds.FieldByName(QStringLiteral("ACT_USUA"))->AsString().trimmed(), QStringLiteral("OTHER"));
        // This edit is the proof that Cancel renewed the original values too: compared against the
        // old 'RV', the post would be refused again.
        ds.Edit();
        ds.FieldByName(QStringLiteral("COD_MDEJ"))->SetAsString(QStringLiteral("AB"));
        ds.Post();
        QCOMPARE(storedReason(4001), QStringLiteral("AB"));
        QCOMPARE(storedReason(4002), QStringLiteral("RV"));
    }

    void serverArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<Keywords>("keywords");
        QTest::addColumn<QString>("refusal");
        // A braced list cannot stand as the operand of <<, so the lambda turns it into a Keywords
        // value.
        const auto kw = [](std::initializer_list<QPair<QString, QString>> l) { return Keywords(l); };
        const QString none;
        QTest::newRow("host") << u"dbhost"_qs << kw({{u"host"_qs, u"dbhost"_qs}}) << none;
        QTest::newRow("host and port") << u" dbhost:5433 "_qs
                                       << kw({{u"host"_qs, u"dbhost"_qs}, {u"port"_qs, u"5433"_qs}}) << none;
        QTest::newRow("socket folder") << u"/run/pg"_qs << kw({{u"host"_qs, u"/run/pg"_qs}}) << none;
        QTest::newRow("TLS keywords") << u"dbhost:5432 sslmode=verify-full  sslrootcert=/etc/ca.pem"_qs
                                      << kw({{u"host"_qs, u"dbhost"_qs},
                                             {u"port"_qs, u"5432"_qs},
                                             {u"sslmode"_qs, u"verify-full"_qs},
                                             {u"sslrootcert"_qs, u"/etc/ca.pem"_qs}})
                                      << none;
        // Spaces around the equals sign are allowed, and quotes let a value contain spaces. The
        // doubled backslash is C++ escaping: the parser sees \' and must yield a plain apostrophe.
        QTest::newRow("quoted value") << u"dbhost sslrootcert = '/my certs/it\\'s.pem'"_qs
                                      << kw({{u"host"_qs, u"dbhost"_qs}, {u"sslrootcert"_qs, u"/my certs/it's.pem"_qs}})
                                      << none;
        // A first word with an equals sign is a keyword, not a host, so no host entry appears in
        // the result.
        QTest::newRow("keywords only") << u"sslmode=require"_qs << kw({{u"sslmode"_qs, u"require"_qs}}) << none;
        QTest::newRow("empty") << u""_qs << Keywords() << none;
        const QString own = u"the user, the password and the database are given as arguments of their own"_qs;
        QTest::newRow("password") << u"dbhost password=secret"_qs << Keywords()
                                  << u"The server argument cannot set 'password': "_qs + own;
        QTest::newRow("user") << u"dbhost user=admin"_qs << Keywords()
                              << u"The server argument cannot set 'user': "_qs + own;
        QTest::newRow("dbname") << u"dbhost dbname=other"_qs << Keywords()
                                << u"The server argument cannot set 'dbname': "_qs + own;
        QTest::newRow("port again") << u"dbhost port=1"_qs << Keywords()
                                    << u"The server argument cannot set 'port': the host and port come first, as "_qs
                                       u"host[:port]"_qs;
        // libpq itself knows options and service, yet both get the same refusal as the misspelt
        // sslmod: only listed keywords pass.
        QTest::newRow("session options") << u"dbhost options=-cdefault_transaction_read_only=off"_qs << Keywords()
                                         << u"Unknown connection keyword 'options' in the server argument"_qs;
        QTest::newRow("service file") << u"dbhost service=other"_qs << Keywords()
                                      << u"Unknown connection keyword 'service' in the server argument"_qs;
        QTest::newRow("misspelt") << u"dbhost sslmod=require"_qs << Keywords()
                                  << u"Unknown connection keyword 'sslmod' in the server argument"_qs;
        const QString malformed = u"The server argument must be host[:port] followed by keyword=value pairs"_qs;
        QTest::newRow("no value") << u"dbhost sslmode"_qs << Keywords() << malformed;
        QTest::newRow("open quote") << u"dbhost sslrootcert='/etc/ca.pem"_qs << Keywords() << malformed;
    }
    void serverArgument()
    {
        QFETCH(QString, argument);
        QFETCH(Keywords, keywords);
        QFETCH(QString, refusal);
        if (CnmTest::isPg())
            QSKIP("independent of the engine");
        // Assigned only when the parser returns, so it stays empty after a refusal, which is why
        // the refused rows expect an empty list. The comparison is of lists, so the order of the
        // keywords counts as well.
        Keywords got;
        const QString message = failureOf([&] { got = PgServerKeywords(argument); });
        QCOMPARE(message, refusal);
        QCOMPARE(got, keywords);
    }
};

CNM_TEST_MAIN_CORE(TstServerFaults)

#include "tst_serverfaults.moc"
