#pragma once

#include "net/appserver.h"

#include <QHash>
#include <QStringList>

#include <memory>

// What the clerk is told when a change waited its bound for a row or table
// that another session holds locked.
QString LockWaitMessage();

// One statement in the engine's own placeholder syntax with its arguments.
// Arguments are canonical values: qlonglong, double, QString, QDateTime,
// QByteArray or an invalid QVariant for null.
struct SqlStatement
{
    QString text;
    QVariantList args;
};

// A whole answer, read at once.
struct SqlAnswer
{
    QList<SColumn> columns;
    QList<SRow> rows;
};

// A database reached through its C API. One subclass per engine overrides
// only what differs; what runs above it never asks which engine it is.
class Engine
{
public:
    enum class Mode {
        Serve,     // the application server: schema checked, reader connections
        Maintain,  // schema creation, demo data, inspection: one plain connection
    };

    // Raises EServerError for an unknown protocol or a failed connection; the
    // message names what failed, never the password.
    static std::unique_ptr<Engine> open(const SConnectionParams &params, Mode mode);

    virtual ~Engine() = default;

    // What the connection reached, for messages: "Database file '...'".
    virtual QString databaseName() const = 0;
    // The n-th placeholder, counted from 1.
    virtual QString placeholder(int n) const = 0;
    virtual int maxParameters() const = 0;
    QString quoteIdentifier(const QString &name) const;
    // A condition true when the date-time column equals the bound value at the
    // stored precision (milliseconds).
    virtual QString sameDateTime(const QString &column, const QString &placeholder) const = 0;
    // A condition true when the text of the column matches the bound text
    // as SLocateMatches compares: whole (trailing blanks aside) or by its
    // beginning, with or without letter case; a fixed-length column as it
    // is read, padded to its size.
    virtual QString textMatch(const QString &column, const SColumn &described, const QString &placeholder, bool prefix,
                              bool caseInsensitive) const = 0;
    // A condition true when the text of the expression matches the LIKE
    // pattern (escape character '\') with both folded as TextFold::Fold
    // folds them: letter case and accents aside. Null matches nothing.
    virtual QString foldedLike(const QString &expression, const QString &pattern) const = 0;
    // The column's spelling in DDL; the engines differ only in how they
    // spell a fixed-length text and a binary column.
    QString columnType(const SColumn &column) const;
    virtual QString fixedCharType(int size) const = 0;
    virtual QString blobType() const = 0;
    // A key column the database numbers itself on insert, in rising order.
    virtual QString identityType() const = 0;

    // Provider reads. Anything but a query is refused before it runs.
    virtual SqlAnswer read(const SqlStatement &statement) = 0;
    // A streamed answer: costs its first packet, holds its own snapshot.
    virtual std::unique_ptr<ISCursor> openCursor(const SqlStatement &statement) = 0;
    // The result columns of a query, without running it; names as the engine
    // spells them, not upper-cased.
    virtual QList<SColumn> describe(const SqlStatement &statement) = 0;

    // The read-write connection.
    // Reads until the matching end see one state of the data; nested calls
    // count. Engines that cannot keep one read afresh.
    virtual void beginSnapshot() {}
    virtual void endSnapshot() {}

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Whether the read-write connection is inside a transaction begun by
    // begin(): a connection lost and made again, or a transaction the
    // engine ended on its own, is not.
    virtual bool inTransaction() const = 0;
    // Rows affected.
    virtual qint64 execute(const SqlStatement &statement) = 0;
    // Any statement, answer read at once (maintenance and inspection).
    virtual SqlAnswer query(const SqlStatement &statement) = 0;
    // Several statements without arguments (DDL).
    virtual void executeScript(const QString &sql) = 0;
    // What the clerk should be told once about the database just opened
    // (a file open for reading only); empty when nothing.
    virtual QString notice() const { return {}; }

    // Settings the creator of a database fixes once for all connections.
    virtual void prepareNewDatabase() {}
    // The stored columns of a table, in order, names as the engine spells
    // them; empty when there is no such table.
    virtual QList<SColumn> tableColumns(const QString &table) = 0;
    // The primary key's columns in key order, names as the engine spells
    // them; empty when the table has none or does not exist.
    virtual QStringList primaryKey(const QString &table) = 0;
};

// Commits on leaving its scope normally, rolls back when an exception
// unwinds through it: a batch of changes is stored whole or not at all.
class WriteTransaction
{
public:
    explicit WriteTransaction(Engine &engine);
    ~WriteTransaction() noexcept(false);
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

private:
    Engine &m_engine;
    int m_uncaught;
};

// A whole answer handed out in packets.
class RowsCursor : public ISCursor
{
public:
    explicit RowsCursor(SqlAnswer answer) : m_answer(std::move(answer)) {}
    const QList<SColumn> &columns() const override { return m_answer.columns; }
    bool fetch(int max, QList<SRow> &out) override;

private:
    SqlAnswer m_answer;
    qsizetype m_next = 0;
};
