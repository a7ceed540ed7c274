#include "benchdb.h"

#include "core/exceptions.h"
#include "pgengine.h"

#include <unistd.h>

#include <vector>

PGconn *ConnectPg(const SConnectionParams &p)
{
    QList<QByteArray> keys = {"host", "dbname", "user"};
    QList<QByteArray> values = {p.server.toUtf8(), p.alias.toUtf8(), p.user.toUtf8()};
    for (const auto &[k, v] : p.extra) {
        keys.append(k.toUtf8());
        values.append(v.toUtf8());
    }
    std::vector<const char *> k, v;
    for (int i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    return PQconnectdbParams(k.data(), v.data(), 0);
}

BenchPgDatabases::BenchPgDatabases(const char *prefix)
    : m_admin(qgetenv("CNMPRDEF_TEST_PG")), m_prefix(QString::fromLatin1(prefix))
{
}

BenchPgDatabases::~BenchPgDatabases()
{
    for (const QString &name : std::as_const(m_names))
        adminExec("DROP DATABASE IF EXISTS " + name.toLatin1() + " WITH (FORCE)");
}

SConnectionParams BenchPgDatabases::create(const QString &suffix)
{
    QString name = QStringLiteral("%1_%2").arg(m_prefix).arg(getpid());
    if (!suffix.isEmpty())
        name += u'_' + suffix;
    adminExec("CREATE DATABASE " + name.toLatin1());
    m_names.append(name);
    SConnectionParams params = PgConnectionParams(QString::fromUtf8(m_admin));
    params.alias = name;
    return params;
}

void BenchPgDatabases::adminExec(const QByteArray &sql) const
{
    PGconn *c = PQconnectdb(m_admin.constData());
    PGresult *r = PQexec(c, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString message = QString::fromUtf8(PQerrorMessage(c)).simplified();
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw EServerError(QStringLiteral("Benchmark database: %1").arg(message));
}

SqliteFloor::SqliteFloor(const QString &file)
{
    sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
}

SqliteFloor::~SqliteFloor()
{
    for (auto &[text, st] : m_statements)
        sqlite3_finalize(st);
    sqlite3_close(m_db);
}

sqlite3_stmt *SqliteFloor::statement(const char *text)
{
    sqlite3_stmt *&st = m_statements[text];
    if (!st)
        sqlite3_prepare_v3(m_db, text, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
}

namespace {
qint64 readColumn(sqlite3_stmt *st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(st, c) != 0;
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, c) != 0;
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c))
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
    for (int n = 0; n < max && sqlite3_step(st) == SQLITE_ROW; ++n) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            seen += readColumn(st, c);
        if (row)
            row(st);
    }
    sqlite3_reset(st);
    return seen;
}
