#pragma once

#include "net/appserver.h"

#include "registerserver.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

// A PostgreSQL cluster of the test's own, for tests that stop, restart or
// reconfigure their server: the shared test server is never touched. It
// listens on a unix socket in its own folder and, with tls, on 127.0.0.1
// with a self-signed certificate, where TLS and a password are required.
// Run as root, the server runs as the postgres user.
class OwnCluster
{
public:
    struct Options
    {
        bool tls = false;
        QString password;  // of the postgres user over TCP; needed with tls
    };

    explicit OwnCluster(const Options &options);
    OwnCluster() : OwnCluster(Options{}) {}
    ~OwnCluster();
    OwnCluster(const OwnCluster &) = delete;
    OwnCluster &operator=(const OwnCluster &) = delete;

    // Empty when the cluster runs; else why it could not be made.
    QString failure() const { return m_failure; }

    bool start();
    bool stop();
    bool restart();

    // The postgres database through the unix socket, trusted.
    SConnectionParams socketParams() const;
    QString socketDir() const { return m_dir.path(); }
    int tcpPort() const { return m_port; }
    // The server's certificate, and one of another authority.
    QString certificate() const { return m_dir.filePath(QStringLiteral("server.crt")); }
    QString otherCertificate() const { return m_dir.filePath(QStringLiteral("other.crt")); }

private:
    bool run(const QString &command, QString *output = nullptr) const;
    bool initialise(const Options &options);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_failure;
    int m_port = 0;
    bool m_running = false;
};

// A test class constructed with a running cluster of its own; exit 77 where
// none can be made.
#define CNM_CLUSTER_TEST_MAIN(TestClass, options)                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        RegisterAppServer();                                                                                           \
        OwnCluster cluster(options);                                                                                   \
        if (!cluster.failure().isEmpty()) {                                                                            \
            std::printf("no cluster of the test's own: %s: skipped\n", qPrintable(cluster.failure()));                 \
            return 77;                                                                                                 \
        }                                                                                                              \
        TestClass tc(cluster);                                                                                         \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
