// A transaction the client keeps open across several changes, on each
// engine: stored whole at the commit, or not at all, whatever ends it.
#include "testsupport.h"

#include "core/exceptions.h"
#include "net/sdcomconnection.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kProvider = u"DtsPNmPrdef"_s;
const QString kTable = u"NM_PRDEF"_s;

// A projection header of employee empl, as a post sends it.
SChange header(double empl)
{
    SChange c;
    c.kind = SChange::Insert;
    c.columns = {u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s, u"COD_EMPR"_s,
                 u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_MDEJ"_s, u"FEC_DEJA"_s};
    const QDateTime when(QDate(2025, 3, 31), QTime());
    c.values = {u"ADMIN"_s, when, u"A"_s, 1, empl, u"T1"_s, u"RV"_s, when};
    return c;
}

}  // namespace

class TstTransaction : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    double m_nextEmployee = 100;

    // Employees stored with a header, as another connection sees them.
    int stored(double from, double to)
    {
        return m_db
            .queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPL >= :F AND COD_EMPL <= :T"_s,
                        {{u"F"_s, from}, {u"T"_s, to}})
            .toInt();
    }
    void post(IAppServer &server, double empl) { server.applyUpdates(kProvider, kTable, {header(empl)}); }

private slots:
    void initTestCase() { m_db.createSchema(); }

    // Nothing is seen by others before the commit; everything after it.
    void commitStoresEveryChange()
    {
        auto server = m_db.connect();
        const double first = m_nextEmployee;
        server->beginTransaction();
        for (int i = 0; i < 3; ++i)
            post(*server, m_nextEmployee++);
        QCOMPARE(stored(first, m_nextEmployee), 0);
        server->commitTransaction();
        QCOMPARE(stored(first, m_nextEmployee), 3);
    }

    // The ways a transaction ends without a commit: a rollback, and a
    // refused change, by the database or before it was tried, after which
    // nothing more joins it, not even changes the server would take on
    // their own.
    void endsWithoutStoring_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("rolled back") << QString();
        QTest::newRow("a duplicate key") << u"key"_s;
        QTest::newRow("a table the provider does not write") << u"table"_s;
    }
    void endsWithoutStoring()
    {
        QFETCH(QString, refusal);
        const bool refused = !refusal.isEmpty();
        auto server = m_db.connect();
        const double existing = m_nextEmployee++;
        post(*server, existing);
        const double first = m_nextEmployee;
        server->beginTransaction();
        post(*server, m_nextEmployee++);
        post(*server, m_nextEmployee++);
        if (refusal == u"key"_s)
            QVERIFY_THROWS_EXCEPTION(EKeyViolation, post(*server, existing));
        if (refusal == u"table"_s)
            QVERIFY_THROWS_EXCEPTION(EServerError,
                                     server->applyUpdates(kProvider, u"NM_PRNOV"_s, {header(m_nextEmployee++)}));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(EServerError, post(*server, m_nextEmployee++));
            QVERIFY_THROWS_EXCEPTION(EServerError, server->commitTransaction());
        } else {
            server->rollbackTransaction();
        }
        QCOMPARE(stored(first, m_nextEmployee), 0);
        QCOMPARE(stored(existing, existing), 1);
        // the next transaction starts afresh
        server->beginTransaction();
        post(*server, m_nextEmployee++);
        server->commitTransaction();
        QCOMPARE(stored(first, m_nextEmployee), 1);
    }

    // Inserts of one table sent with their columns in other orders, or
    // fewer of them, each store their own values: the statement a run of
    // alike inserts shares is not taken for another.
    void insertsOfOtherShapes()
    {
        auto server = m_db.connect();
        const double a = m_nextEmployee++, b = m_nextEmployee++, c = m_nextEmployee++;
        SChange reordered = header(b);
        std::reverse(reordered.columns.begin(), reordered.columns.end());
        std::reverse(reordered.values.begin(), reordered.values.end());
        SChange fewer = header(c);
        fewer.columns.removeLast();
        fewer.values.removeLast();
        server->beginTransaction();
        server->applyUpdates(kProvider, kTable, {header(a), reordered, fewer, header(m_nextEmployee++)});
        server->commitTransaction();
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT COD_EMPL, NRO_CONT, FEC_DEJA FROM NM_PRDEF WHERE COD_EMPL >= :F AND COD_EMPL <= :T "
            "ORDER BY COD_EMPL"_s,
            {{u"F"_s, a}, {u"T"_s, c}});
        QCOMPARE(rows.size(), 3);
        for (const SRow &r : rows)
            QCOMPARE(r[1].toString().trimmed(), u"T1"_s);
        QCOMPARE(rows[0][2].toDateTime(), QDateTime(QDate(2025, 3, 31), QTime()));
        QCOMPARE(rows[1][2].toDateTime(), QDateTime(QDate(2025, 3, 31), QTime()));
        QVERIFY(rows[2][2].isNull());
    }

    void doesNotNest()
    {
        auto server = m_db.connect();
        server->beginTransaction();
        QVERIFY_THROWS_EXCEPTION(EServerError, server->beginTransaction());
        server->rollbackTransaction();
        QVERIFY_THROWS_EXCEPTION(EServerError, server->commitTransaction());
    }

    // The writer's session ended by the server in the middle: nothing of it
    // is stored, and the commit says so rather than reporting success.
    void connectionLostInTheMiddle()
    {
        if (!CnmTest::isPg())
            QSKIP("an embedded database has no server session to lose");
        auto server = m_db.connect();
        const double first = m_nextEmployee;
        server->beginTransaction();
        post(*server, m_nextEmployee++);
        m_db.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND pid <> pg_backend_pid() AND state LIKE 'idle in transaction%'"_s);
        bool refused = false;
        try {
            post(*server, m_nextEmployee++);
            server->commitTransaction();
        } catch (const Exception &) {
            refused = true;
        }
        QVERIFY(refused);
        server->rollbackTransaction();
        QCOMPARE(stored(first, m_nextEmployee), 0);
    }

    // The client's guard: leaving its scope without a commit rolls back,
    // and what waits for the end runs once per owner, after it.
    void guardRollsBackOnLeaving()
    {
        SDCOMConnection connection;
        connection.Open(m_db.params());
        QObject owner;
        int ran = 0;
        int storedWhenRun = -1;
        const double first = m_nextEmployee;
        try {
            STransaction t(&connection);
            connection.ApplyUpdates(kProvider, kTable, {header(m_nextEmployee++)});
            for (int i = 0; i < 2; ++i)
                connection.WhenTransactionEnds(&owner, [&] {
                    ++ran;
                    storedWhenRun = stored(first, m_nextEmployee);
                });
            throw EAbort();
        } catch (const EAbort &) {
        }
        QVERIFY(!connection.InTransaction());
        QCOMPARE(ran, 1);
        QCOMPARE(storedWhenRun, 0);
        QCOMPARE(stored(first, m_nextEmployee), 0);

        {
            STransaction t(&connection);
            connection.ApplyUpdates(kProvider, kTable, {header(m_nextEmployee++)});
            connection.WhenTransactionEnds(&owner, [&] { storedWhenRun = stored(first, m_nextEmployee); });
            t.Commit();
        }
        QCOMPARE(storedWhenRun, 1);
    }
};

CNM_TEST_MAIN_CORE(TstTransaction)
#include "tst_transaction.moc"
