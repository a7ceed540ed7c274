#pragma once

// The benchmarks' PostgreSQL: a libpq connection made from the parameters
// the module connects with, and databases of a run's own on the server named
// by CNMPRDEF_TEST_PG.
#include "net/appserver.h"

#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <functional>
#include <limits>
#include <map>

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

// The SQLite floors: prepared statements reused, each column read as a
// program would keep it.
class SqliteFloor
{
public:
    explicit SqliteFloor(const QString &file);
    ~SqliteFloor();
    SqliteFloor(const SqliteFloor &) = delete;
    SqliteFloor &operator=(const SqliteFloor &) = delete;

    sqlite3_stmt *statement(const char *text);
    // Steps up to max rows and calls row() after each; resets the statement.
    qint64 run(sqlite3_stmt *st, int max = std::numeric_limits<int>::max(),
               const std::function<void(sqlite3_stmt *)> &row = {});
    qint64 run(sqlite3_stmt *st, const std::function<void(sqlite3_stmt *)> &row)
    {
        return run(st, std::numeric_limits<int>::max(), row);
    }

private:
    sqlite3 *m_db = nullptr;
    std::map<const char *, sqlite3_stmt *> m_statements;
};
