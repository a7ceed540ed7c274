#pragma once

#include "engine.h"

struct SqliteConnection;
struct sqlite3;
struct SqliteReaders;
struct SqliteSnapshot;

// An SQLite file. The main connection serves keyed reads and writes; every
// list cursor reads through a read-only connection of its own, taken from a
// small pool, so a pending list keeps its snapshot without holding back the
// writer (the file is in WAL mode) and without showing later reads stale data.
// While a snapshot is open, the keyed reads and the lists share one reader
// and its read transaction instead.
class SqliteEngine : public Engine
{
public:
    SqliteEngine(const SConnectionParams &params, Mode mode);
    ~SqliteEngine() override;

    QString databaseName() const override;
    QString placeholder(int n) const override;
    int maxParameters() const override { return 32766; }
    QString sameDateTime(const QString &column, const QString &placeholder) const override;
    QString textMatch(const QString &column, const SColumn &described, const QString &placeholder, bool prefix,
                      bool caseInsensitive) const override;
    QString foldedLike(const QString &expression, const QString &pattern) const override;
    QString fixedCharType(int size) const override;
    QString blobType() const override;
    QString identityType() const override;

    SqlAnswer read(const SqlStatement &statement) override;
    std::unique_ptr<ISCursor> openCursor(const SqlStatement &statement) override;
    QList<SColumn> describe(const SqlStatement &statement) override;

    void beginSnapshot() override;
    void endSnapshot() override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    qint64 execute(const SqlStatement &statement) override;
    SqlAnswer query(const SqlStatement &statement) override;
    void executeScript(const QString &sql) override;
    QList<SColumn> tableColumns(const QString &table) override;
    QStringList primaryKey(const QString &table) override;
    void prepareNewDatabase() override;
    QString notice() const override;

private:
    static QString unusableFile(const QString &path, sqlite3 *db);
    QString readOnlyMessage() const;
    void refuseWritesToReadOnlyFile() const;

    QString m_path;
    std::unique_ptr<SqliteConnection> m_main;
    std::shared_ptr<SqliteReaders> m_readers;
    // the reads of an open snapshot, counted as its calls nest
    int m_snapshots = 0;
    std::shared_ptr<SqliteSnapshot> m_snapshot;
    bool m_readOnly = false;  // the file may be read, not written
    QString m_readOnlyLog;    // a log file that may not be written, the cause
    void endSnapshotTransaction();
};
