// TLS required over TCP with a password, on a cluster of the test's own:
// the server argument carries libpq's keywords. Skipped (77) where no
// cluster can be made.
#include "owncluster.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"
#include "registerserver.h"
#include "schema.h"
#include "sqltext.h"

#include <QtTest>

namespace {

const QString kHeaderSql = QStringLiteral("select * from nm_prdef order by cod_empl");
constexpr int kHeaders = 30;

void fillHeaders(const SConnectionParams &params)
{
    CreateSchema(params);
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    WriteTransaction tx(*engine);
    for (int i = 1; i <= kHeaders; ++i)
        engine->execute({QStringLiteral("INSERT INTO nm_prdef (act_usua, act_hora, act_esta, cod_empr, cod_empl, "
                                        "nro_cont, cod_mdej) VALUES ('ADMIN', '2025-01-02 10:00:00', 'A', 1, $1, "
                                        "$2, 'RV')"),
                         {double(1000 + i), QStringLiteral("C-%1").arg(i)}});
}

QString storedReason(const SConnectionParams &params, double employee)
{
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const SqlAnswer a = engine->query(
        {QStringLiteral("SELECT cod_mdej FROM nm_prdef WHERE cod_empr = 1 AND cod_empl = $1"), {employee}});
    return a.rows.isEmpty() ? QString() : a.rows.first().value(0).toString().trimmed();
}

std::unique_ptr<SClientDataSet> headers(SDCOMConnection *conn)
{
    auto ds = std::make_unique<SClientDataSet>(QStringLiteral("QryNmPrdef"));
    ds->SetRemoteServer(conn);
    ds->SetProviderName(QStringLiteral("DtsPNmPrdef"));
    ds->SetSMainTable(QStringLiteral("NM_PRDEF"));
    ds->SetSQL({kHeaderSql});
    // a few rows a packet: the list is still being read when the server goes
    ds->SetPacketRecords(5);
    return ds;
}

QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

}  // namespace

class TstPgTls : public QObject
{
    Q_OBJECT

    OwnCluster &m_cluster;

    SConnectionParams tcp(const QString &keywords, const QString &password = QStringLiteral("e")) const
    {
        SConnectionParams p;
        p.protocol = QStringLiteral("postgresql");
        p.server = QStringLiteral("127.0.0.1:%1 %2").arg(m_cluster.tcpPort()).arg(keywords);
        p.alias = QStringLiteral("postgres");
        p.user = QStringLiteral("postgres");
        p.password = password;
        return p;
    }

public:
    explicit TstPgTls(OwnCluster &cluster) : m_cluster(cluster) {}

private slots:
    void initTestCase() { fillHeaders(m_cluster.socketParams()); }

    void connects_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::newRow("require") << QStringLiteral("sslmode=require");
        QTest::newRow("verify-full") << QStringLiteral("sslmode=verify-full sslrootcert=") + m_cluster.certificate();
    }
    void connects()
    {
        QFETCH(QString, keywords);
        SDCOMConnection conn;
        conn.Open(tcp(keywords));
        auto ds = headers(&conn);
        ds->Open();
        ds->Edit();
        ds->FieldByName(QStringLiteral("COD_MDEJ"))->SetAsString(QStringLiteral("TL"));
        ds->Post();
        QCOMPARE(storedReason(m_cluster.socketParams(), 1001), QStringLiteral("TL"));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("cause");
        QTest::newRow("wrong root certificate")
            << QStringLiteral("sslmode=verify-full sslrootcert=") + m_cluster.otherCertificate() << QStringLiteral("e")
            << QStringLiteral("certificate verify failed");
        QTest::newRow("without TLS") << QStringLiteral("sslmode=disable") << QStringLiteral("e")
                                     << QStringLiteral("no encryption");
        // the password "e" garbled every message while texts were masked
        QTest::newRow("wrong password") << QStringLiteral("sslmode=require") << QStringLiteral("connection")
                                        << QStringLiteral("password authentication failed for user \"postgres\"");
    }
    void refused()
    {
        QFETCH(QString, keywords);
        QFETCH(QString, password);
        QFETCH(QString, cause);
        SDCOMConnection conn;
        const QString message = failureOf([&] { conn.Open(tcp(keywords, password)); });
        QVERIFY2(message.startsWith(QStringLiteral("Cannot connect to database 'postgres' on '127.0.0.1:%1' as user "
                                                   "'postgres': ")
                                        .arg(m_cluster.tcpPort())),
                 qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY(!message.contains(u'*'));
        QVERIFY(!message.contains(u'\n'));
        QVERIFY(!conn.Connected());
    }
};

// the password "e" is one letter of many words: masking it garbled messages
CNM_CLUSTER_TEST_MAIN(TstPgTls, (OwnCluster::Options{true, QStringLiteral("e")}))

#include "tst_pgtls.moc"
