#pragma once

#include "fieldtype.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// What crosses between a client dataset and the application server. The
// server is reached only through IAppServer; the module never opens a
// database itself.

// One column of a provider's answer. Names come upper-cased, whatever the
// engine's own spelling.
struct SColumn
{
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;  // characters for text columns, 0 otherwise
};

// One row, in the order of the answer's columns. Null is an invalid
// QVariant; values are qint16/qint32 (as int), double, QString, QDateTime or
// QByteArray.
using SRow = QList<QVariant>;

struct SParamValue
{
    QString name;
    TFieldType type = ftUnknown;  // ftUnknown: bound as the value's own type
    QVariant value;
};

// A condition the client adds to a provider's query without touching its
// command text: the current company of a list, a host filter clause, query
// by example. Column names are checked by the server against the columns of
// the query; values are always bound, never spliced into the SQL.
struct SExpr
{
    enum Kind : quint8 {
        None,      // no condition
        Column,    // text: column name
        Value,     // value: a literal, bound as a parameter
        Compare,   // text: one of = <> < <= > >=; args: two operands
        And,       // args: two or more
        Or,        // args: two or more
        Not,       // args: one
        In,        // args: operand, then the list members
        Between,   // args: operand, low, high
        Like,      // args: operand, pattern
        IsNull,    // args: operand
        Contains,  // args: operand, text; the text anywhere in the operand's, letter case and accents aside
    };
    Kind kind = None;
    QString text;
    QVariant value;
    QList<SExpr> args;

    bool isNone() const { return kind == None; }
    static SExpr column(const QString &name) { return {Column, name, {}, {}}; }
    static SExpr literal(const QVariant &v) { return {Value, {}, v, {}}; }
    static SExpr compare(const QString &op, SExpr a, SExpr b)
    {
        return {Compare, op, {}, {std::move(a), std::move(b)}};
    }
    static SExpr both(SExpr a, SExpr b);  // a AND b; either may be None
};

struct SOpenRequest
{
    QString provider;     // DtsPNmPrdef, ..., DtsPTemporal
    QString commandText;  // may be empty for providers with a query of their own
    QList<SParamValue> params;
    SExpr where;  // appended to the query's own conditions
};

// A search of a list for its first row, in the list's order, whose columns
// match the keys; what the client's Locate asks of rows it has not read yet.
struct SLocateKey
{
    QString column;
    QVariant value;       // text for a text key; else the field's own type; null matches null
    bool text = false;    // compared as text: whole, trailing blanks aside, or by its beginning
    bool prefix = false;  // a text key matched by its beginning
};

struct SLocateRequest
{
    SOpenRequest list;  // the list exactly as it was opened
    QList<SLocateKey> keys;
    bool caseInsensitive = false;
};

// Whether a value of a list matches a key, as both the client and the
// servers compare.
bool SLocateMatches(const SLocateKey &key, const QVariant &value, bool caseInsensitive);

// A provider's answer, read in packets.
class ISCursor
{
public:
    virtual ~ISCursor() = default;
    virtual const QList<SColumn> &columns() const = 0;
    // Appends up to max rows to out; returns false when the answer holds no
    // more rows after them.
    virtual bool fetch(int max, QList<SRow> &out) = 0;
};

// One stored change of a dataset with a main table. Updates and deletes
// find their row by every original value: a row changed meanwhile by
// another connection is refused, never overwritten.
struct SChange
{
    enum Kind : quint8 { Insert, Update, Delete };
    Kind kind = Insert;
    QList<QString> columns;  // as the answer named them
    SRow values;             // insert, update: the new values
    SRow original;           // update, delete: the values as read
};

class IAppServer
{
public:
    virtual ~IAppServer() = default;

    virtual std::unique_ptr<ISCursor> open(const SOpenRequest &request) = 0;

    // Applies the changes to the provider's table in one transaction; the
    // first refusal rolls everything back and raises (EKeyViolation for a
    // duplicate key, ERecordChanged for a row changed meanwhile).
    virtual void applyUpdates(const QString &provider, const QString &table, const QList<SChange> &changes) = 0;

    // A method of the remote data module; arguments passed by reference are
    // rewritten in place.
    virtual void call(const QString &method, QVariantList &args) = 0;

    // The index (0-based) of the first row of the list's answer that
    // matches every key, in the order the list's query returns its rows; -1
    // when no row matches. The default reads the answer through open() and
    // compares each row.
    virtual qint64 locate(const SLocateRequest &request);

    // Until the matching end, reads see one state of the data, as a report
    // must show it: changes others store meanwhile are not half in it. The
    // calls nest. A change sent meanwhile ends the state at once; a server
    // that cannot keep one reads afresh as before.
    virtual void beginSnapshot() {}
    virtual void endSnapshot() {}

    // Until the matching commit or rollback, the changes sent join one
    // transaction: the commit stores all of them, anything else none. A
    // refused change rolls the whole transaction back and raises, and every
    // change sent after it is refused until the rollback, so nothing stored
    // later can pass for part of it. Transactions do not nest. The defaults
    // refuse: a server that cannot keep one must not store piecemeal.
    virtual void beginTransaction();
    virtual void commitTransaction();
    virtual void rollbackTransaction();

    // What the clerk should be told once about the database just opened,
    // such as a file open for reading only; empty when nothing.
    virtual QString notice() const { return {}; }
};

struct SConnectionParams
{
    QString protocol;  // "sqlite" or "postgresql"
    QString alias;     // sqlite: the database file; postgresql: the database
    QString server;    // postgresql: host or socket folder, optional ":port"
    QString user;
    QString password;
    // Further libpq keywords, for set-ups such as the tests' throwaway
    // server; the load call never fills it.
    QList<QPair<QString, QString>> extra;
};

using AppServerFactory = std::function<std::unique_ptr<IAppServer>(const SConnectionParams &)>;

// The application server registers itself here; SDCOMConnection connects
// through it. Raises EServerError when no server was registered.
void SetAppServerFactory(AppServerFactory factory);
std::unique_ptr<IAppServer> CreateAppServer(const SConnectionParams &params);
