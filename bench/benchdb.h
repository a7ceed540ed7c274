#pragma once

// The benchmarks' PostgreSQL: a libpq connection made from the parameters
// the module connects with, and databases of a run's own on the server named
// by CNMPRDEF_TEST_PG.
#include "net/appserver.h"

#include <QStringList>

#include <libpq-fe.h>

PGconn *ConnectPg(const SConnectionParams &params);

class BenchPgDatabases
{
public:
    // prefix names this benchmark's databases, e.g. "cnmb".
    explicit BenchPgDatabases(const char *prefix);
    ~BenchPgDatabases();
    BenchPgDatabases(const BenchPgDatabases &) = delete;
    BenchPgDatabases &operator=(const BenchPgDatabases &) = delete;

    // False when no server is given: the PostgreSQL pairs are left out.
    bool enabled() const { return !m_admin.isEmpty(); }
    // A new empty database, dropped with this object.
    SConnectionParams create(const QString &suffix = QString());

private:
    void adminExec(const QByteArray &sql) const;

    QByteArray m_admin;
    QString m_prefix;
    QStringList m_names;
};
