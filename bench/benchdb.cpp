/*
 * Fills benchmark databases and talks to PostgreSQL and SQLite directly through libpq and the
 * SQLite C API. BenchPgDatabases::create issues CREATE DATABASE over a short-lived admin
 * connection and returns parameters whose alias is the new name; PgFloorConnection puts that alias
 * in place of dbname when it connects. Rows from either floor's statements pass through one
 * checking point, checked() or step(), which throws on failure and adds to the count behind
 * rowsRead().
 */
#include "benchdb.h"

#include "core/exceptions.h"
#include "demodata.h"
#include "engine.h"
#include "pgengine.h"
#include "schema.h"

#include <unistd.h>

#include <cstdio>

void FillThirdParties(const SConnectionParams &params, int thirdParties)
{
    CreateSchema(params, true);
    DemoOptions options;
    options.thirdParties = thirdParties;
    FillDemo(params, options);
}

void NameFarThirdParty(Engine &engine, const QString &name)
{
    const SqlAnswer codes = engine.query(
        {QStringLiteral("SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 1 ORDER BY COD_TERC"), {}});
    // Multiplying before dividing keeps the position exact: 100,000 codes give index 90,000, and 5
    // give 45 / 10 = 4. The company needs at least one third party.
    const QVariant far = codes.rows[codes.rows.size() * 9 / 10].value(0);
    engine.execute({QStringLiteral("UPDATE GN_TERCE SET NOM_TERC = %1 WHERE COD_EMPR = 1 AND COD_TERC = %2")
                        .arg(engine.placeholder(1), engine.placeholder(2)),
                    {name, far}});
}

namespace {

// The keywords of a libpq connection string, dbname replaced by database.
std::vector<std::pair<QByteArray, QByteArray>> keywordsFor(const QByteArray &conninfo, const QString &database)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw EServerError(QStringLiteral("PostgreSQL floor: bad connection string: %1").arg(message));
    }
    std::vector<std::pair<QByteArray, QByteArray>> keywords;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // An option the string does not set has a null val; leaving it out lets libpq apply its
        // usual default on connecting. dbname is dropped here and appended once below.
        if (o->val && qstrcmp(o->keyword, "dbname") != 0)
            keywords.emplace_back(o->keyword, o->val);
    }
    PQconninfoFree(options);
    keywords.emplace_back("dbname", database.toUtf8());
    return keywords;
}

}  // namespace

BenchPgDatabases::BenchPgDatabases(const char *prefix)
    : m_admin(qgetenv("CNMPRDEF_TEST_PG")), m_prefix(QString::fromLatin1(prefix))
{}

BenchPgDatabases::~BenchPgDatabases()
{
    for (const QString &name : std::as_const(m_names)) {
        try {
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail. Catching per name lets the remaining databases be dropped and keeps an
            // exception from leaving the destructor.
            adminExec("DROP DATABASE IF EXISTS " + name.toLatin1() + " WITH (FORCE)");
        } catch (const Exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
}

SConnectionParams BenchPgDatabases::create(const QString &suffix)
{
    // The process id keeps concurrent runs apart: prefix cnmd, process 4711 and suffix 1k give
    // cnmd_4711_1k. The name goes unquoted into the SQL, so its parts must be lower-case
    // identifier characters.
    QString name = QStringLiteral("%1_%2").arg(m_prefix).arg(getpid());
    if (!suffix.isEmpty())
        name += u'_' + suffix;
    adminExec("CREATE DATABASE " + name.toLatin1());
    // Recorded only once CREATE DATABASE has succeeded, so the destructor drops just what this
    // object made.
    m_names.append(name);
    SConnectionParams params = PgConnectionParams(QString::fromUtf8(m_admin));
    params.alias = name;
    return params;
}

void BenchPgDatabases::adminExec(const QByteArray &sql) const
{
    PGconn *c = PQconnectdb(m_admin.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(c)).simplified();
        PQfinish(c);
        throw EServerError(QStringLiteral("Benchmark database: cannot connect: %1").arg(message));
    }
    PGresult *r = PQexec(c, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString message = QString::fromUtf8(PQerrorMessage(c)).simplified();
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw EServerError(QStringLiteral("Benchmark database: %1").arg(message));
}

PgFloorConnection::PgFloorConnection(const SConnectionParams &database)
{
    const auto keywords = keywordsFor(qgetenv("CNMPRDEF_TEST_PG"), database.alias);
    std::vector<const char *> k, v;
    for (const auto &[key, value] : keywords) {
        k.push_back(key.constData());
        v.push_back(value.constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    m_conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).simplified();
        // PQfinish is due even after a failed connect, and no destructor runs when the constructor
        // throws.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw EServerError(QStringLiteral("PostgreSQL floor: cannot connect to %1: %2").arg(database.alias, message));
    }
}

PgFloorConnection::~PgFloorConnection()
{
    PQfinish(m_conn);
}

PgResult PgFloorConnection::checked(PGresult *r, const char *what)
{
    // Ownership is taken first, so the throw below still clears the result. A null result from
    // libpq has the status PGRES_FATAL_ERROR and throws too.
    PgResult result(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw EServerError(QStringLiteral("PostgreSQL floor: %1: %2")
                               .arg(QString::fromUtf8(what), QString::fromUtf8(PQerrorMessage(m_conn)).simplified()));
    m_rows += PQntuples(r);
    return result;
}

void PgFloorConnection::prepare(const char *name, const char *sql, int params)
{
    checked(PQprepare(m_conn, name, sql, params, nullptr), name);
}

PgResult PgFloorConnection::exec(const char *sql)
{
    return checked(PQexec(m_conn, sql), sql);
}

PgResult PgFloorConnection::execPrepared(const char *name, const std::vector<const char *> &values)
{
    return checked(PQexecPrepared(m_conn, name, int(values.size()), values.data(), nullptr, nullptr, 0), name);
}

PgResult PgFloorConnection::execParams(const char *sql, const std::vector<const char *> &values)
{
    return checked(PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), sql);
}

SqliteFloor::SqliteFloor(const QString &file, int flags)
{
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK)
        fail("cannot open the database");
}

SqliteFloor::~SqliteFloor()
{
    // sqlite3_close refuses while statements remain open, so they are finalized first.
    for (auto &[text, st] : m_statements)
        sqlite3_finalize(st);
    sqlite3_close(m_db);
}

void SqliteFloor::fail(const char *what) const
{
    throw EServerError(
        QStringLiteral("SQLite floor: %1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

sqlite3_stmt *SqliteFloor::statement(const char *text)
{
    // A new text inserts a null entry that the prepare fills through the reference; if it fails,
    // the entry stays null and the next call tries again. The same text yields the same handle,
    // bindings and position included.
    sqlite3_stmt *&st = m_statements[text];
    if (!st && sqlite3_prepare_v3(m_db, text, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail(text);
    return st;
}

bool SqliteFloor::step(sqlite3_stmt *st)
{
    switch (sqlite3_step(st)) {
    case SQLITE_ROW:
        ++m_rows;
        return true;
    case SQLITE_DONE:
        return false;
    default:
        sqlite3_reset(st);
        fail(sqlite3_sql(st));
    }
}

void SqliteFloor::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

namespace {
// Reduces a value to a number the caller can sum: 1 for a nonzero number, the UTF-16 length for
// text, the byte count for a blob, 0 for NULL. A row (7, 0, "ANA", NULL) gives 4.
qint64 readColumn(sqlite3_stmt *st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(st, c) != 0;
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, c) != 0;
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                 sqlite3_column_bytes(st, c))
            .size();
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)).size();
    default:
        return 0;
    }
}
}  // namespace

qint64 SqliteFloor::run(sqlite3_stmt *st, int max, const std::function<void(sqlite3_stmt *)> &row)
{
    qint64 seen = 0;
    // The bound is tested before the step, so max = 1 steps once and never looks for a second row.
    for (int n = 0; n < max && step(st); ++n) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            seen += readColumn(st, c);
        if (row)
            row(st);
    }
    // A statement must be reset before it can be bound again, and one stopped early would keep its
    // read open.
    sqlite3_reset(st);
    return seen;
}
