// The PostgreSQL server restarted or stopped under an open window's datasets,
// on a cluster of the test's own. Skipped (77) where none can be made.
#include "clusterheaders.h"
#include "owncluster.h"
#include "raisedmessage.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"
#include "registerserver.h"
#include "schema.h"
#include "sqltext.h"

#include <QtTest>

#include <chrono>
#include <thread>

namespace {

// The operations the change history holds for the employee's header, oldest first.
QString historyOf(const SConnectionParams &params, double employee)
{
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    QString operations;
    for (const SRow &r : engine
                             ->query({QStringLiteral("SELECT his_oper FROM nm_prhis WHERE cod_empl = $1 "
                                                     "ORDER BY his_secu"),
                                      {employee}})
                             .rows)
        operations += r.value(0).toString();
    return operations;
}

using CnmTest::failureOf;

}  // namespace

class TstPgRestart : public QObject
{
    Q_OBJECT

    OwnCluster &m_cluster;
    SDCOMConnection m_conn;

public:
    explicit TstPgRestart(OwnCluster &cluster) : m_cluster(cluster) {}

private slots:
    void initTestCase()
    {
        fillHeaders(m_cluster.socketParams());
        m_conn.Open(m_cluster.socketParams());
    }

    // The server restarts while a list is half read and a row is being
    // edited: the rest of the list, a post and a new list all work on the
    // same connection object, and the post is stored once.
    void restartWhileOpen()
    {
        auto ds = headers(&m_conn);
        ds->Open();
        QVERIFY(!ds->AllFetched());
        ds->Edit();
        ds->FieldByName(QStringLiteral("COD_MDEJ"))->SetAsString(QStringLiteral("R1"));

        QVERIFY(m_cluster.restart());

        ds->Post();
        QCOMPARE(storedReason(m_cluster.socketParams(), 1001), QStringLiteral("R1"));
        // the post ran again on a new connection: its history is written once
        QCOMPARE(historyOf(m_cluster.socketParams(), 1001), QStringLiteral("U"));
        ds->Last();
        QCOMPARE(ds->RecordCount(), kHeaders);
        QCOMPARE(ds->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat(), double(1000 + kHeaders));

        QVERIFY(m_cluster.restart());
        auto again = headers(&m_conn);
        again->Open();
        QCOMPARE(again->FieldByName(QStringLiteral("COD_MDEJ"))->AsString().trimmed(), QStringLiteral("R1"));
    }

    // While the server is down a post says so in one line, keeps the row
    // being edited with what was typed, and succeeds once the server is back.
    void postWhileDownKeepsTheRow()
    {
        auto ds = headers(&m_conn);
        ds->Open();
        ds->Next();
        ds->Edit();
        ds->FieldByName(QStringLiteral("COD_MDEJ"))->SetAsString(QStringLiteral("R2"));

        QVERIFY(m_cluster.stop());
        const QString message = failureOf([&] { ds->Post(); });
        QCOMPARE(message, QStringLiteral("The database server '%1' cannot be reached; the change was not stored")
                              .arg(m_cluster.socketDir()));
        QCOMPARE(ds->State(), dsEdit);
        QCOMPARE(ds->FieldByName(QStringLiteral("COD_MDEJ"))->AsString().trimmed(), QStringLiteral("R2"));
        const QString reading = failureOf([&] { headers(&m_conn)->Open(); });
        QCOMPARE(reading, QStringLiteral("The database server '%1' cannot be reached").arg(m_cluster.socketDir()));

        QVERIFY(m_cluster.start());
        ds->Post();
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(storedReason(m_cluster.socketParams(), 1002), QStringLiteral("R2"));
    }

    // The connection breaks while the commit is on its way: the change is
    // not sent again, the clerk is told its fate is not known, and posting
    // the same new row again is refused as a key violation, never stored
    // twice. A commit waiting for a standby that never answers is the moment.
    void commitInDoubtIsNotResent()
    {
        auto admin = Engine::open(m_cluster.socketParams(), Engine::Mode::Maintain);
        admin->executeScript(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = 'absent'"));
        admin->query({QStringLiteral("SELECT pg_reload_conf()"), {}});
        std::jthread breaker([params = m_cluster.socketParams()] {
            auto watcher = Engine::open(params, Engine::Mode::Maintain);
            for (int i = 0; i < 1000; ++i) {
                const SqlAnswer waiting = watcher->query(
                    {QStringLiteral(
                         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE wait_event = 'SyncRep'"),
                     {}});
                if (!waiting.rows.isEmpty())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto ds = headers(&m_conn);
        ds->Open();
        ds->Append();
        const auto type = [&](const char *field, const QString &text) {
            ds->FieldByName(QLatin1String(field))->SetAsString(text);
        };
        type("ACT_USUA", QStringLiteral("ADMIN"));
        ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(QDateTime(QDate(2025, 1, 2), QTime(10, 0)));
        type("ACT_ESTA", QStringLiteral("A"));
        type("COD_EMPR", QStringLiteral("1"));
        type("COD_EMPL", QStringLiteral("9001"));
        type("NRO_CONT", QStringLiteral("D-1"));
        type("COD_MDEJ", QStringLiteral("RV"));
        const QString message = failureOf([&] { ds->Post(); });
        breaker.join();
        admin->executeScript(QStringLiteral("ALTER SYSTEM RESET synchronous_standby_names"));
        admin->query({QStringLiteral("SELECT pg_reload_conf()"), {}});
        QCOMPARE(message,
                 QStringLiteral("The connection to the database server '%1' was lost while the change was being "
                                "stored; whether it was stored is not known")
                     .arg(m_cluster.socketDir()));
        QCOMPARE(ds->State(), dsInsert);
        const auto stored = [&] {
            return admin->query({QStringLiteral("SELECT count(*) FROM nm_prdef WHERE cod_empl = 9001"), {}})
                .rows.value(0)
                .value(0)
                .toInt();
        };
        QCOMPARE(stored(), 1);  // committed before the wait was cut off
        const QString again = failureOf([&] { ds->Post(); });
        QVERIFY2(again.startsWith(QStringLiteral("Key violation.")), qPrintable(again));
        QCOMPARE(stored(), 1);
        // the history was committed with the row, and the refused post added none
        QCOMPARE(historyOf(m_cluster.socketParams(), 9001), QStringLiteral("I"));
        ds->Cancel();
    }

    void cleanupTestCase() { m_conn.Close(); }
};

CNM_CLUSTER_TEST_MAIN(TstPgRestart, OwnCluster::Options{})

#include "tst_pgrestart.moc"
