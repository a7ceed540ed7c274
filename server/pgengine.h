#pragma once

#include "engine.h"

struct PgConnection;

// A PostgreSQL database. Writes go through a read-write connection; every
// provider read goes through a second connection whose transactions are
// read-only, so a command text can only read, whatever it says. List
// cursors are server-side cursors inside one read-only transaction of that
// connection, committed when the last of them closes.
class PgEngine : public Engine
{
public:
    PgEngine(const SConnectionParams &params, Mode mode);
    ~PgEngine() override;

    QString databaseName() const override;
    QString placeholder(int n) const override;
    int maxParameters() const override { return 65535; }
    QString sameDateTime(const QString &column, const QString &placeholder) const override;
    QString textMatch(const QString &column, const SColumn &described, const QString &placeholder, bool prefix,
                      bool caseInsensitive) const override;
    QString foldedLike(const QString &expression, const QString &pattern) const override;
    QString fixedCharType(int size) const override;
    QString blobType() const override;

    SqlAnswer read(const SqlStatement &statement) override;
    std::unique_ptr<ISCursor> openCursor(const SqlStatement &statement) override;
    QList<SColumn> describe(const SqlStatement &statement) override;

    void begin() override;
    void commit() override;
    void rollback() override;
    qint64 execute(const SqlStatement &statement) override;
    SqlAnswer query(const SqlStatement &statement) override;
    void executeScript(const QString &sql) override;
    QList<SColumn> tableColumns(const QString &table) override;
    QStringList primaryKey(const QString &table) override;

private:
    std::shared_ptr<PgConnection> m_main;
    std::shared_ptr<PgConnection> m_reader;
    QString m_name;
    bool m_utf8 = true;  // the database's encoding, which tells a plain ASCII text by its length
};

// A libpq connection string ("host=... dbname=...") as connection
// parameters; keywords without a field of their own go into extra.
SConnectionParams PgConnectionParams(const QString &conninfo);
