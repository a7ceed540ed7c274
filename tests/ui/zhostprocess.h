#pragma once

// zhost started as a batch job starts it, for the tests of its batch
// options: a process of its own on the test's database.
#include "net/appserver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace ZhostProcess {

struct Run
{
    int exitCode = -1;  // -1 when it did not end normally in time
    QString err;
};

// The options naming the database and the user; alias, when given, in place
// of the database's own.
inline QStringList connection(const SConnectionParams &p, const QString &user, const QString &alias = QString())
{
    QStringList args{QStringLiteral("--protocol"), p.protocol,
                     QStringLiteral("--alias"),    alias.isEmpty() ? p.alias : alias,
                     QStringLiteral("--user"),     user};
    if (!p.server.isEmpty())
        args << QStringLiteral("--server") << p.server;
    return args;
}

// Runs program with args, its data folder dataHome and the database's
// password, if any, through the environment only.
inline Run run(const QString &program, const SConnectionParams &p, const QString &dataHome, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.remove(QStringLiteral("ZHOST_PASSWORD"));
    if (!p.password.isEmpty())
        env.insert(QStringLiteral("ZHOST_PASSWORD"), p.password);
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    Run r;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

}  // namespace ZhostProcess
