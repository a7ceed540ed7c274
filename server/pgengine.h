#pragma once

#include "engine.h"

struct PgConnection;

// A PostgreSQL database. Writes go through a read-write connection; every
// provider read goes through a second connection whose transactions are
// read-only, so a command text can only read, whatever it says. List
// cursors are server-side cursors inside one read-only transaction of that
// connection, committed when the last of them closes or, when the lists are
// left alone, after a second (the cursors are then held past it). While a
// snapshot is open that transaction is one of repeatable read, and it stays
// open until the snapshot ends. A connection found broken is made again
// with the same parameters; see PgConnection::retrying for what runs again.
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

private:
    [[noreturn]] void inDoubt() const;

    std::shared_ptr<PgConnection> m_main;
    std::shared_ptr<PgConnection> m_reader;
    QString m_name;
    quint64 m_beganIn = 0;  // the main connection's generation its transaction began on
    bool m_utf8 = true;     // the database's encoding, which tells a plain ASCII text by its length
};

// The server argument as libpq keywords: host[:port], then keyword=value
// pairs about how the server is reached and checked (sslmode, sslrootcert,
// ...). Raises EServerError for a malformed argument, an unknown keyword, or
// one that the other arguments give (user, password, dbname, host, port).
QList<QPair<QString, QString>> PgServerKeywords(const QString &argument);

// A libpq connection string ("host=... dbname=...") as connection
// parameters; keywords without a field of their own go into extra.
SConnectionParams PgConnectionParams(const QString &conninfo);
