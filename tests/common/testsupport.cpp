/*
 * Gives tests a database of their own on the engine chosen on the command line, with helpers to
 * fill and inspect it. The choice is one process-wide value: takeEngineArgument sets it and
 * prepareEngine checks that it can be used, both before a TestDatabase is made, because its
 * constructor branches on it. The connection parameters built there serve createSchema, connect
 * and the inspector alike. Fixture helpers take names from the schema and send values as bound
 * parameters through exec or queryRows.
 */
#include "testsupport.h"

#include "engine.h"
#include "pgengine.h"
#include "schema.h"
#include "sqltext.h"

#include "core/exceptions.h"

#include <QRandomGenerator>

#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace CnmTest {

namespace {
EngineKind g_engine = EngineKind::Sqlite;

QByteArray adminConninfo()
{
    return qgetenv("CNMPRDEF_TEST_PG");
}

// Runs one statement through the admin connection string.
void adminExec(const QByteArray &conninfo, const QByteArray &sql)
{
    PGconn *conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish frees it;
        // simplified() folds libpq's line breaks into one line.
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).simplified();
        PQfinish(conn);
        throw EServerError(QStringLiteral("Cannot reach the test server: %1").arg(message));
    }
    PGresult *res = PQexec(conn, sql.constData());
    // Only statements that return no rows count as done: a SELECT answers PGRES_TUPLES_OK and
    // would raise here.
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    const QString message = QString::fromUtf8(PQerrorMessage(conn)).simplified();
    PQclear(res);
    PQfinish(conn);
    if (!ok)
        throw EServerError(message);
}
}  // namespace

EngineKind engine()
{
    return g_engine;
}

bool takeEngineArgument(int &argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-engine") != 0)
            continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "-engine needs sqlite or pg\n");
            return false;
        }
        const char *name = argv[i + 1];
        if (std::strcmp(name, "sqlite") == 0)
            g_engine = EngineKind::Sqlite;
        else if (std::strcmp(name, "pg") == 0)
            g_engine = EngineKind::Pg;
        else {
            std::fprintf(stderr, "unknown engine '%s'\n", name);
            return false;
        }
        // Moves the rest down two places, the closing null pointer included. With {prog, -engine,
        // pg, -v2} and argc 4, j runs over 1 and 2, leaving {prog, -v2, null} and argc 2.
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        // Slot i now holds an argument not yet looked at. If -engine is given twice, the last one
        // wins.
        --i;
    }
    return true;
}

int prepareEngine()
{
    if (g_engine != EngineKind::Pg)
        return 0;
    if (adminConninfo().isEmpty()) {
        std::printf("CNMPRDEF_TEST_PG not set: skipped\n");
        return 77;
    }
    PGconn *conn = PQconnectdb(adminConninfo().constData());
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    if (!ok)
        std::fprintf(stderr, "CNMPRDEF_TEST_PG names no usable server: %s\n", PQerrorMessage(conn));
    // Needed after a failed attempt too, and only after the error text has been printed from the
    // connection.
    PQfinish(conn);
    return ok ? 0 : 1;
}

}  // namespace CnmTest

TestDatabase::TestDatabase()
{
    if (!CnmTest::isPg()) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            throw EServerError(QStringLiteral("No temporary folder for the test database"));
        m_params.protocol = QStringLiteral("sqlite");
        m_params.alias = m_dir->filePath(QStringLiteral("test.db"));
        return;
    }
    m_adminConninfo = CnmTest::adminConninfo();
    // Process id and random number, as in cnmt_4242_123456, keep parallel runs and several
    // databases of one process apart. The name has only lower-case letters, digits and
    // underscores, so it can stand unquoted in the SQL.
    m_pgName = QStringLiteral("cnmt_%1_%2").arg(getpid()).arg(QRandomGenerator::global()->bounded(1000000));
    CnmTest::adminExec(m_adminConninfo, "CREATE DATABASE " + m_pgName.toLatin1());
    m_params = PgConnectionParams(QString::fromUtf8(m_adminConninfo));
    // The admin string names the server and login; only the database is replaced by the new one.
    m_params.alias = m_pgName;
}

TestDatabase::~TestDatabase()
{
    // Our own connection is closed before the database or its folder goes away.
    m_inspector.reset();
    if (!m_pgName.isEmpty()) {
        try {
            // FORCE ends sessions a test left open, which would otherwise make the drop fail. A
            // failure is only printed, since an exception leaving a destructor would end the
            // program.
            CnmTest::adminExec(m_adminConninfo, "DROP DATABASE IF EXISTS " + m_pgName.toLatin1() + " WITH (FORCE)");
        } catch (const Exception &e) {
            std::fprintf(stderr, "could not drop test database %s: %s\n", qPrintable(m_pgName), e.what());
        }
    }
}

void TestDatabase::createSchema()
{
    CreateSchema(m_params);
}

DemoCounts TestDatabase::fillDemo(const DemoOptions &options)
{
    return FillDemo(inspector(), options);
}

std::unique_ptr<IAppServer> TestDatabase::connect() const
{
    return CreateAppServer(m_params);
}

Engine &TestDatabase::inspector()
{
    // Opened at the first use and kept, so tests that never look inside the database pay for no
    // second connection.
    if (!m_inspector)
        m_inspector = Engine::open(m_params, Engine::Mode::Maintain);
    return *m_inspector;
}

namespace {
QList<SParamValue> toParams(const QVariantMap &map)
{
    QList<SParamValue> list;
    for (auto it = map.begin(); it != map.end(); ++it)
        list.append({it.key(), ftUnknown, it.value()});
    return list;
}
}  // namespace

const TableDef &TestDatabase::schemaTable(const QString &name)
{
    const TableDef *table = FindTable(name);
    if (!table)
        throw EServerError(QStringLiteral("No table '%1' in the schema").arg(name));
    return *table;
}

QString TestDatabase::schemaColumn(const TableDef &table, const QString &name)
{
    for (const SColumn &c : table.columns) {
        // Returns the schema's own spelling, which then goes into the SQL text in place of the
        // caller's.
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.name;
    }
    throw EServerError(QStringLiteral("No column '%1' in table %2").arg(name, table.name));
}

void TestDatabase::clearTable(const QString &table)
{
    const QString name = schemaTable(table).name;
    exec((CnmTest::isPg() ? QStringLiteral("TRUNCATE ") : QStringLiteral("DELETE FROM ")) + name);
}

void TestDatabase::insert(const QString &table, const QVariantMap &row)
{
    const TableDef &def = schemaTable(table);
    QStringList columns;
    QStringList marks;
    QVariantMap values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const QString column = schemaColumn(def, it.key());
        columns.append(column);
        // The parameter is named after the column, so columns A and B give "(A,B) VALUES (:A,:B)",
        // and values is keyed by that same spelling. The row must hold at least one column.
        marks.append(u':' + column);
        values.insert(column, it.value());
    }
    exec(QStringLiteral("INSERT INTO ") + def.name + QStringLiteral(" (") + columns.join(u',')
             + QStringLiteral(") VALUES (") + marks.join(u',') + u')',
         values);
}

QVariant TestDatabase::valueOf(const QString &table, const QString &column, const QVariantMap &key)
{
    const TableDef &def = schemaTable(table);
    QStringList conditions;
    QVariantMap values;
    for (auto it = key.begin(); it != key.end(); ++it) {
        const QString name = schemaColumn(def, it.key());
        conditions.append(name + QStringLiteral(" = :") + name);
        values.insert(name, it.value());
    }
    QString sql = QStringLiteral("SELECT ") + schemaColumn(def, column) + QStringLiteral(" FROM ") + def.name;
    // An empty key reads from the whole table. A null key value matches nothing, because "= NULL"
    // is not true in SQL.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return queryValue(sql, values);
}

void TestDatabase::exec(const QString &sql, const QVariantMap &params)
{
    inspector().execute(SqlText::bindNamed(inspector(), sql, toParams(params)));
}

QList<SRow> TestDatabase::queryRows(const QString &sql, const QVariantMap &params)
{
    return inspector().query(SqlText::bindNamed(inspector(), sql, toParams(params))).rows;
}

QVariant TestDatabase::queryValue(const QString &sql, const QVariantMap &params)
{
    const QList<SRow> rows = queryRows(sql, params);
    // No row and a stored null look the same to the caller.
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

QString CnmTest::demoClerk(TestDatabase &db)
{
    const QString user = db.params().user;
    if (user.isEmpty())
        return QStringLiteral("ADMIN");
    db.exec(
        QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES (:C, 'PRUEBA', 1, 'AD')"),
        {{QStringLiteral("C"), user.toUpper()}});
    return user;
}
