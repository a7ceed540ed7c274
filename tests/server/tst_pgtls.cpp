// TLS required over TCP with a password, on a cluster of the test's own:
// the server argument carries libpq's keywords. Skipped (77) where no
// cluster can be made.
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

namespace {

using CnmTest::failureOf;

}  // namespace

// Each test opens its own connection over TCP, while the rows are prepared and checked through the
// cluster's socket. A failing TLS setting therefore cannot hide behind the connection that does
// the checking.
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
        // With verify-full libpq checks both the certificate chain and the host name, so the root
        // file has to be named here; with require alone the connection is encrypted without
        // needing one.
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
        // Read back over the socket, so the value is known to be stored in the database and not
        // just held by the dataset.
        QCOMPARE(storedReason(m_cluster.socketParams(), 1001), QStringLiteral("TL"));
    }

    void refused_data()
    {
        // Each cause is a fragment looked for inside the full message, since the text around it
        // comes from the libraries and the server and varies.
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
        // The program's own beginning names the database, the address and the user. The port is in
        // it but the TLS keywords are not, although both came in the same server text.
        QVERIFY2(message.startsWith(QStringLiteral("Cannot connect to database 'postgres' on '127.0.0.1:%1' as user "
                                                   "'postgres': ")
                                        .arg(m_cluster.tcpPort())),
                 qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        // An asterisk would mean that part of the message had been masked. The password
        // "connection" is an ordinary word in such messages, so it would show masking at once.
        QVERIFY(!message.contains(u'*'));
        QVERIFY(!message.contains(u'\n'));
        QVERIFY(!conn.Connected());
    }
};

// the password "e" is one letter of many words: masking it garbled messages
CNM_CLUSTER_TEST_MAIN(TstPgTls, (OwnCluster::Options{true, QStringLiteral("e")}))

#include "tst_pgtls.moc"
