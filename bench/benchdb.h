#pragma once

// The benchmarks' databases: databases of a run's own on the PostgreSQL
// server named by CNMPRDEF_TEST_PG, and the floors' direct connections to
// both engines. A floor's every call is checked: a floor that cannot connect
// or whose statement fails raises EServerError instead of timing nothing.
#include "net/appserver.h"

#include <QString>

#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Engine;

// The schema and the demo rows, with thirdParties third parties in company 1.
void FillThirdParties(const SConnectionParams &params, int thirdParties);
// Names the third party nine tenths down company 1's codes name, a name no
// other row has: the row a search must go far to find.
void NameFarThirdParty(Engine &engine, const QString &name);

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

// One result of a floor's statement, cleared when it goes.
class PgResult
{
public:
    explicit PgResult(PGresult *r) : m_r(r) {}
    ~PgResult() { PQclear(m_r); }
    PgResult(PgResult &&other) noexcept : m_r(std::exchange(other.m_r, nullptr)) {}
    PgResult &operator=(PgResult &&) = delete;

    int rows() const { return PQntuples(m_r); }
    int fields() const { return PQnfields(m_r); }
    const char *value(int row, int c) const { return PQgetvalue(m_r, row, c); }
    int length(int row, int c) const { return PQgetlength(m_r, row, c); }
    bool isNull(int row, int c) const { return PQgetisnull(m_r, row, c); }
    QByteArray bytes(int row, int c) const { return QByteArray(value(row, c), length(row, c)); }
    // Rows an insert, update or delete touched.
    qint64 affected() const { return std::atoll(PQcmdTuples(m_r)); }

private:
    PGresult *m_r;
};

// A floor's libpq connection to one of the run's databases: the server and
// every other keyword of CNMPRDEF_TEST_PG as given, only the database name
// replaced, so a floor reaches the server the module reaches.
class PgFloorConnection
{
public:
    explicit PgFloorConnection(const SConnectionParams &database);
    ~PgFloorConnection();
    PgFloorConnection(const PgFloorConnection &) = delete;
    PgFloorConnection &operator=(const PgFloorConnection &) = delete;

    void prepare(const char *name, const char *sql, int params);
    PgResult exec(const char *sql);
    PgResult execPrepared(const char *name, const std::vector<const char *> &values);
    // A statement with its parameters, sent as text, unprepared (a DECLARE
    // of a cursor over a query with parameters, which PREPARE cannot take).
    PgResult execParams(const char *sql, const std::vector<const char *> &values);
    // Rows the floor's statements returned since it was made.
    qint64 rowsRead() const { return m_rows; }

private:
    PgResult checked(PGresult *r, const char *what);

    PGconn *m_conn = nullptr;
    qint64 m_rows = 0;
};

// A floor's SQLite connection: prepared statements reused, each column read
// as a program would keep it.
class SqliteFloor
{
public:
    explicit SqliteFloor(const QString &file, int flags = SQLITE_OPEN_READONLY);
    ~SqliteFloor();
    SqliteFloor(const SqliteFloor &) = delete;
    SqliteFloor &operator=(const SqliteFloor &) = delete;

    sqlite3 *handle() const { return m_db; }
    sqlite3_stmt *statement(const char *text);
    // The next row of st: false at its end.
    bool step(sqlite3_stmt *st);
    void exec(const char *sql);
    // Steps up to max rows, reading every column, and calls row() after
    // each; resets the statement. Returns what was read of the columns.
    qint64 run(sqlite3_stmt *st, int max = std::numeric_limits<int>::max(),
               const std::function<void(sqlite3_stmt *)> &row = {});
    qint64 run(sqlite3_stmt *st, const std::function<void(sqlite3_stmt *)> &row)
    {
        return run(st, std::numeric_limits<int>::max(), row);
    }
    // Rows the floor's statements returned since it was made.
    qint64 rowsRead() const { return m_rows; }

private:
    [[noreturn]] void fail(const char *what) const;

    sqlite3 *m_db = nullptr;
    std::map<std::string, sqlite3_stmt *> m_statements;
    qint64 m_rows = 0;
};
