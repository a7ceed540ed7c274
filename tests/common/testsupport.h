#pragma once

#include "demodata.h"
#include "net/appserver.h"
#include "raisedmessage.h"
#include "registerserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>

#include <memory>

class Engine;
struct TableDef;

namespace CnmTest {

enum class EngineKind { Sqlite, Pg };

// The engine named by "-engine sqlite|pg" (sqlite when not given).
EngineKind engine();
inline bool isPg()
{
    return engine() == EngineKind::Pg;
}

// Takes "-engine X" out of the arguments before QTest sees them; false for
// an unknown engine.
bool takeEngineArgument(int &argc, char **argv);

// 0 when the chosen engine can be used, 77 (skipped) for PostgreSQL without
// CNMPRDEF_TEST_PG, 1 when the server named there cannot be reached.
int prepareEngine();

}  // namespace CnmTest

// A fresh database of the chosen engine for this process: an SQLite file in
// a temporary folder, or a PostgreSQL database created through the admin
// connection string in CNMPRDEF_TEST_PG and dropped again at the end.
// Raises EServerError when it cannot be made.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    SConnectionParams params() const { return m_params; }
    void createSchema();
    DemoCounts fillDemo(const DemoOptions &options = {});
    // A connection through the registered application server.
    std::unique_ptr<IAppServer> connect() const;

    // Empties a table so that rows inserted next come back in the order they
    // were inserted: PostgreSQL reuses the space of deleted rows, so after a
    // DELETE a list without ORDER BY may return new rows in another order;
    // TRUNCATE starts the table afresh.
    void clearTable(const QString &table);

    // Stores one fixture row, {column: value}. Table and column names must be
    // the schema's (they cannot be bound); the values are bound.
    void insert(const QString &table, const QVariantMap &row);
    // The column of the row whose key columns hold the values given, null
    // when there is none; names checked and values bound as for insert.
    QVariant valueOf(const QString &table, const QString &column, const QVariantMap &key);

    // Raw SQL through a plain second connection, for setting up and checking
    // what is stored. :NAME parameters are bound from the map.
    void exec(const QString &sql, const QVariantMap &params = {});
    QVariant queryValue(const QString &sql, const QVariantMap &params = {});
    QList<SRow> queryRows(const QString &sql, const QVariantMap &params = {});

private:
    Engine &inspector();
    // The schema's table and column of those names; EServerError for a name
    // the schema does not have.
    static const TableDef &schemaTable(const QString &name);
    static QString schemaColumn(const TableDef &table, const QString &name);

    SConnectionParams m_params;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_adminConninfo;
    QString m_pgName;
    std::unique_ptr<Engine> m_inspector;
};

// main() of a test binary: "-engine" taken, the server registered, and a
// PostgreSQL run without a server reported as skipped. CNM_TEST_MAIN_CORE
// runs on a QCoreApplication, for tests that need no widget; CNM_TEST_MAIN
// on a QApplication, for tests linked with QtWidgets.
#define CNM_TEST_MAIN_WITH(AppClass, TestClass)                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (!CnmTest::takeEngineArgument(argc, argv))                                                                  \
            return 2;                                                                                                  \
        AppClass app(argc, argv);                                                                                      \
        RegisterAppServer();                                                                                           \
        if (const int ready = CnmTest::prepareEngine(); ready != 0)                                                    \
            return ready;                                                                                              \
        TestClass tc;                                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#define CNM_TEST_MAIN_CORE(TestClass) CNM_TEST_MAIN_WITH(QCoreApplication, TestClass)

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define CNM_TEST_MAIN(TestClass) CNM_TEST_MAIN_WITH(QApplication, TestClass)
#else
#define CNM_TEST_MAIN(TestClass) static_assert(false, "CNM_TEST_MAIN needs QtWidgets; use CNM_TEST_MAIN_CORE")
#endif

namespace CnmTest {

// The user a test logs in as on the demo rows: ADMIN, which they hold, or
// the database's login (PostgreSQL's is also the suite's user), then stored
// as an administrator of company 1.
QString demoClerk(TestDatabase &db);

}  // namespace CnmTest
