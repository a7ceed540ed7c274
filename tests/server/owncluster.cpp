/*
 * Creates a throwaway PostgreSQL cluster in a temporary folder and drives it with the server's own
 * command line programs. The constructor finds the programs and runs initialise, which creates the
 * data folder, writes the settings, starts the server and then sets the password. Every external
 * command goes through run, which picks the system user for it. A failed step leaves its reason in
 * m_failure, while m_running decides whether start, stop and the destructor have anything to do.
 */
#include "owncluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Folder names are compared as numbers, so 9 sorts before 10, which a text sort would reverse. The
// walk starts at the highest and skips a version without initdb, such as one with only client
// programs. An empty result becomes the constructor's failure.
QString newestPgBin()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = lib.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// Makes one shell word of the text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
QString quoted(const QString &s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

bool appendTo(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(text) == text.size();
}

}  // namespace

OwnCluster::OwnCluster(const Options &options)
{
    m_bin = newestPgBin();
    if (m_bin.isEmpty()) {
        m_failure = QStringLiteral("no PostgreSQL server programs installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    // The returned value can be dropped because each failing path in initialise has already set
    // m_failure.
    initialise(options);
}

// This body runs before m_dir is destroyed, so the server is down before its folder is removed.
// The immediate mode skips the shutdown checkpoint, which is of no use to data about to be
// deleted.
OwnCluster::~OwnCluster()
{
    if (m_running)
        run(QStringLiteral("%1/pg_ctl -D %2 -m immediate stop")
                .arg(m_bin, quoted(m_dir.filePath(QStringLiteral("data")))));
}

// PostgreSQL refuses to run as root, so a root caller goes through su to the postgres user. Error
// output is merged into the normal output, and output is filled even when the command fails, since
// the failure messages quote it. After two minutes the command is killed and output stays as it
// was.
bool OwnCluster::run(const QString &command, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0)
        p.start(QStringLiteral("su"), {QStringLiteral("postgres"), QStringLiteral("-s"), QStringLiteral("/bin/sh"),
                                       QStringLiteral("-c"), command});
    else
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool OwnCluster::initialise(const Options &options)
{
    const QString dir = m_dir.path();
    // As root the temporary folder belongs to root, and initdb, run as postgres, could not write
    // in it.
    if (geteuid() == 0 && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), dir}) != 0) {
        m_failure = QStringLiteral("cannot hand the cluster's folder to the postgres user");
        return false;
    }
    QString out;
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!run(QStringLiteral("%1/initdb -D %2 -A trust -U postgres").arg(m_bin, quoted(data)), &out)) {
        m_failure = QStringLiteral("initdb failed: ") + out.simplified();
        return false;
    }
    QByteArray conf = "fsync = off\nunix_socket_directories = " + quoted(dir).toUtf8() + "\n";
    if (options.tls) {
        if (!run(QStringLiteral("cd %1 && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout server.key -out server.crt && "
                                "chmod 600 server.key && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
                                "-subj /CN=other -keyout other.key -out other.crt")
                     .arg(quoted(dir)),
                 &out)) {
            m_failure = QStringLiteral("openssl failed: ") + out.simplified();
            return false;
        }
        // Gives a port from 20000 to 49999. It also becomes part of the socket's file name, so
        // socket clients need it too.
        m_port = 20000 + int(QRandomGenerator::global()->bounded(30000));
        conf += "listen_addresses = '127.0.0.1'\nport = " + QByteArray::number(m_port)
                + "\nssl = on\nssl_cert_file = " + quoted(certificate()).toUtf8()
                + "\nssl_key_file = " + quoted(m_dir.filePath(QStringLiteral("server.key"))).toUtf8() + "\n";
        // TLS and the password required over TCP; the socket stays trusted for setting up
        const QByteArray hba = "local all all trust\n"
                               "hostssl all all 127.0.0.1/32 scram-sha-256\n"
                               "hostnossl all all 127.0.0.1/32 reject\n";
        // The file is replaced, not extended: PostgreSQL uses the first line that matches, and the
        // trust lines initdb wrote would win over these.
        QFile f(data + QStringLiteral("/pg_hba.conf"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(hba) != hba.size()) {
            m_failure = QStringLiteral("cannot write pg_hba.conf");
            return false;
        }
    } else {
        conf += "listen_addresses = ''\n";
    }
    // Appending is enough to override what initdb wrote, as the last value of a setting counts.
    if (!appendTo(data + QStringLiteral("/postgresql.conf"), conf)) {
        m_failure = QStringLiteral("cannot write postgresql.conf");
        return false;
    }
    if (!start())
        return false;
    if (!options.password.isEmpty()) {
        QString sql = options.password;
        sql.replace(QLatin1Char('\''), QLatin1String("''"));
        // The password is escaped twice: quotes are doubled for SQL, then the whole statement is
        // quoted for the shell. This needs the server running and goes through the socket, where
        // no password is asked for yet.
        if (!run(QStringLiteral("%1/psql -h %2 -p %3 -U postgres -d postgres -c %4")
                     .arg(m_bin, quoted(dir), QString::number(m_port ? m_port : 5432),
                          quoted(QStringLiteral("ALTER USER postgres PASSWORD '%1'").arg(sql))),
                 &out)) {
            m_failure = QStringLiteral("cannot set the password: ") + out.simplified();
            return false;
        }
    }
    return true;
}

bool OwnCluster::start()
{
    if (m_running)
        return true;
    QString out;
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // With -w the command returns once the server is ready, so callers can connect at once.
    if (!run(QStringLiteral("%1/pg_ctl -D %2 -l %3 -w start")
                 .arg(m_bin, quoted(data), quoted(data + QStringLiteral("/log"))),
             &out)) {
        m_failure = QStringLiteral("the server did not start: ") + out.simplified();
        return false;
    }
    m_running = true;
    m_failure.clear();
    return true;
}

bool OwnCluster::stop()
{
    if (!m_running)
        return true;
    const bool ok = run(
        QStringLiteral("%1/pg_ctl -D %2 -m fast -w stop").arg(m_bin, quoted(m_dir.filePath(QStringLiteral("data")))));
    // After a failed stop the server still counts as running: restart gives up, and the destructor
    // tries again.
    m_running = !ok;
    return ok;
}

bool OwnCluster::restart()
{
    return stop() && start();
}

SConnectionParams OwnCluster::socketParams() const
{
    SConnectionParams p;
    p.protocol = QStringLiteral("postgresql");
    // Without tls m_port is 0 and the folder stands alone; otherwise the port follows a colon.
    p.server = m_port ? m_dir.path() + QLatin1Char(':') + QString::number(m_port) : m_dir.path();
    p.alias = QStringLiteral("postgres");
    p.user = QStringLiteral("postgres");
    return p;
}
