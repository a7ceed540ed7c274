#include "sqliteengine.h"

#include "sqltext.h"

#include "core/exceptions.h"
#include "core/textfold.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

// how long a statement waits for another connection's write to end
constexpr int kBusyTimeoutMs = 5000;

bool diskFull(sqlite3 *db)
{
    const int errno_ = sqlite3_system_errno(db);
    return (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL || errno_ == ENOSPC || errno_ == EFBIG
           || errno_ == EDQUOT;
}

QString fileOf(sqlite3 *db)
{
    const char *name = sqlite3_db_filename(db, "main");
    return name ? QString::fromUtf8(name) : QString();
}

[[noreturn]] void fail(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    if (diskFull(db))
        throw EServerError(
            QCoreApplication::translate("CNmPrdef",
                                        "Database file '%1' cannot grow: the disk is full; the change was not stored")
                .arg(fileOf(db)));
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
        throw EKeyViolation(QCoreApplication::translate("CNmPrdef", "Key violation. ") + message);
    // the busy wait has run out: another connection is writing the file
    if ((code & 0xff) == SQLITE_BUSY)
        throw EServerError(LockWaitMessage());
    throw EServerError(message);
}

int sizeIn(const QString &decl)
{
    const qsizetype open = decl.indexOf(QLatin1Char('('));
    if (open < 0)
        return 0;
    const qsizetype close = decl.indexOf(QLatin1Char(')'), open);
    const QString inner = decl.mid(open + 1, close < 0 ? -1 : close - open - 1);
    return inner.section(QLatin1Char(','), 0, 0).trimmed().toInt();
}

// Declared SQL type to field type, as both schema spellings write them.
SColumn columnFromDecl(const QString &name, const QString &declared)
{
    SColumn c;
    c.name = name.toUpper();
    const QString d = declared.simplified().toUpper();
    if (d.isEmpty())
        return c;
    if (d.startsWith(QLatin1String("SMALLINT")) || d.startsWith(QLatin1String("INT2")))
        c.type = ftSmallint;
    else if (d.contains(QLatin1String("INT")))
        c.type = ftInteger;
    else if (d.startsWith(QLatin1String("VARCHAR")) || d.startsWith(QLatin1String("CHARACTER VARYING"))
             || d.startsWith(QLatin1String("NVARCHAR"))) {
        c.type = ftString;
        c.size = sizeIn(d);
    } else if (d.startsWith(QLatin1String("CHAR")) || d.startsWith(QLatin1String("NCHAR"))) {
        c.type = ftFixedChar;
        c.size = sizeIn(d);
        if (c.size == 0)
            c.size = 1;
    } else if (d.contains(QLatin1String("TEXT")) || d.contains(QLatin1String("CLOB")))
        c.type = ftString;
    else if (d.contains(QLatin1String("TIMESTAMP")) || d.contains(QLatin1String("DATE")))
        c.type = ftDateTime;
    else if (d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("REAL"))
             || d.contains(QLatin1String("NUMERIC")) || d.contains(QLatin1String("DECIMAL")))
        c.type = ftFloat;
    else if (d.contains(QLatin1String("BLOB")) || d.contains(QLatin1String("BYTEA")))
        c.type = ftBlob;
    return c;
}

TFieldType typeOfStorage(int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return ftInteger;
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_BLOB:
        return ftBlob;
    default:
        return ftString;
    }
}

QVariant integerValue(qint64 v)
{
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return int(v);
    return qlonglong(v);
}

QString textOf(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

// A fixed-length text padded to its size, as stored values are read back.
// Lists convert such values by the thousand: plain ASCII, the usual case,
// is widened straight into a string of the padded size.
QString paddedTextOf(sqlite3_value *v, int size)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    if (!p)
        return QString::fromUtf8(p, n).leftJustified(size, QLatin1Char(' '));
    QString text(std::max(n, size), Qt::Uninitialized);
    QChar *out = text.data();
    for (int k = 0; k < n; ++k) {
        if (static_cast<unsigned char>(p[k]) >= 0x80)
            return QString::fromUtf8(p, n).leftJustified(size, QLatin1Char(' '));
        out[k] = QLatin1Char(p[k]);
    }
    std::fill(out + n, out + text.size(), QLatin1Char(' '));
    return text;
}

// Whether the value above holds this text, padded to size (see repeatsText).
bool repeatsAbove(const QVariant *above, sqlite3_value *v, int size)
{
    if (!above)
        return false;
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p && SqlText::repeatsText(above, QByteArrayView(p, sqlite3_value_bytes(v)), size);
}

// A column's value read through its sqlite3_value: the column is looked up
// once, not again for its type, its bytes and its length. above: the same
// column's value in the row before, if any.
QVariant valueOf(sqlite3_stmt *stmt, int i, const SColumn &c, bool declared, const QVariant *above)
{
    sqlite3_value *v = sqlite3_column_value(stmt, i);
    const int storage = sqlite3_value_type(v);
    if (storage == SQLITE_NULL)
        return {};
    const TFieldType type = declared ? c.type : typeOfStorage(storage);
    switch (type) {
    case ftSmallint:
    case ftInteger:
        return integerValue(sqlite3_value_int64(v));
    case ftFloat:
        return sqlite3_value_double(v);
    case ftFixedChar:
        if (repeatsAbove(above, v, c.size))
            return *above;
        return paddedTextOf(v, c.size);
    case ftDateTime: {
        const QByteArrayView text(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        const QDateTime dt = SqlText::parseDateTime(text);
        return dt.isValid() ? QVariant(dt) : QVariant(QString::fromUtf8(text));
    }
    case ftBlob: {
        const auto *p = static_cast<const char *>(sqlite3_value_blob(v));
        return QByteArray(p, sqlite3_value_bytes(v));
    }
    case ftString:
    case ftUnknown:
        break;
    }
    if (repeatsAbove(above, v, 0))
        return *above;
    return textOf(v);
}

// The columns of a prepared statement; declared[i] is false for expressions,
// which take the storage class of their values. Shapes are shared between
// answers: only an answer with expressions gets columns of its own, and only
// when it types them (read with at(), so the shared lists stay shared).
struct ResultShape
{
    QList<SColumn> columns;
    QList<bool> declared;
    bool typed = true;  // no column waits for a value to be typed
};

ResultShape shapeOf(sqlite3_stmt *stmt)
{
    ResultShape shape;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char *decl = sqlite3_column_decltype(stmt, i);
        SColumn c = columnFromDecl(QString::fromUtf8(sqlite3_column_name(stmt, i)),
                                   decl ? QString::fromUtf8(decl) : QString());
        shape.declared.append(c.type != ftUnknown);
        shape.typed = shape.typed && c.type != ftUnknown;
        shape.columns.append(c);
    }
    return shape;
}

// Expressions are typed after their first value, strings when it is null.
void typeExpressions(ResultShape &shape, sqlite3_stmt *stmt)
{
    if (shape.typed)
        return;
    bool typed = true;
    for (qsizetype i = 0; i < shape.columns.size(); ++i) {
        if (!shape.declared.at(i) && shape.columns.at(i).type == ftUnknown) {
            const int storage = sqlite3_column_type(stmt, int(i));
            if (storage != SQLITE_NULL)
                shape.columns[i].type = typeOfStorage(storage);
            else
                typed = false;
        }
    }
    shape.typed = typed;
}

void finishTypes(ResultShape &shape)
{
    if (shape.typed)
        return;
    for (qsizetype i = 0; i < shape.columns.size(); ++i)
        if (shape.columns.at(i).type == ftUnknown)
            shape.columns[i].type = ftString;
    shape.typed = true;
}

// above: the row read before it from the same statement, if any.
SRow rowOf(sqlite3_stmt *stmt, const ResultShape &shape, const SRow *above)
{
    SRow row;
    row.reserve(shape.columns.size());
    const bool aligned = above && above->size() == shape.columns.size();
    for (qsizetype i = 0; i < shape.columns.size(); ++i)
        row.append(valueOf(stmt, int(i), shape.columns[i], shape.declared[i], aligned ? &above->at(i) : nullptr));
    return row;
}

void bindAll(sqlite3 *db, sqlite3_stmt *stmt, const QVariantList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant &v = args[i];
        const int index = int(i) + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, v.toDouble());
                break;
            case QMetaType::QDateTime: {
                const QByteArray t = SqlText::dateTimeText(v.toDateTime()).toUtf8();
                rc = sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = b.isEmpty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                                 : sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(db);
    }
}

// cnm_text_match(value, wanted, flags, size): the client's comparison of a
// located text (flags: 1 prefix, 2 without letter case), so the server
// finds exactly the rows the client would, whatever the letters.
void textMatchFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto text = [](sqlite3_value *v) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return QString::fromUtf8(p, sqlite3_value_bytes(v));
    };
    const int flags = sqlite3_value_int(argv[2]);
    const int size = sqlite3_value_int(argv[3]);
    SLocateKey key;
    key.text = true;
    key.prefix = flags & 1;
    key.value = text(argv[1]);
    // a missing text is empty, unpadded, as the client reads it
    const bool missing = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    QString have = missing ? QString() : text(argv[0]);
    if (size > 0 && !missing)
        have = have.leftJustified(size, QLatin1Char(' '));
    sqlite3_result_int(ctx, SLocateMatches(key, have, flags & 2) ? 1 : 0);
}

// cnm_fold_like(text, pattern): whether the text matches the LIKE pattern
// (escape '\') with both folded as TextFold::Fold folds them, so that a
// search without regard to case or accents finds on the server what the
// client's folding would. A search runs it for every row: the pattern is
// folded once per statement, and each text into one reused buffer.
void foldLikeFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto utf8 = [](sqlite3_value *v) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return p ? QByteArrayView(p, sqlite3_value_bytes(v)) : QByteArrayView();
    };
    QByteArray own;
    const QByteArray *pattern = static_cast<const QByteArray *>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        TextFold::FoldUtf8(utf8(argv[1]), own);
        pattern = &own;
        // kept for the next rows when SQLite can keep it; else folded again
        sqlite3_set_auxdata(ctx, 1, new QByteArray(own), [](void *p) { delete static_cast<QByteArray *>(p); });
    }
    thread_local QByteArray text;
    TextFold::FoldUtf8(utf8(argv[0]), text);
    // both are folded: the letter case sqlite3_strlike ignores is gone already
    sqlite3_result_int(ctx, sqlite3_strlike(pattern->constData(), text.constData(), '\\') == 0 ? 1 : 0);
}

bool onlyBlanks(const char *tail)
{
    for (; tail && *tail; ++tail)
        if (!(*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n' || *tail == ';'))
            return false;
    return true;
}

}  // namespace

class SqliteStatement;
using IdleStatements = std::vector<std::unique_ptr<SqliteStatement>>;

// A prepared statement and the shape of its answers, read once: the
// declared columns change only when the engine prepares it again itself
// (after a schema change), which its re-prepare count tells.
class SqliteStatement
{
public:
    // The idle list of its text, where it goes back when the lease ends;
    // null until it first does.
    IdleStatements *home = nullptr;

    explicit SqliteStatement(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    const ResultShape &shape()
    {
        const int prepares = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (!m_shapeRead || prepares != m_prepares) {
            m_shape = shapeOf(m_stmt);
            m_prepares = prepares;
            m_shapeRead = true;
        }
        return m_shape;
    }

private:
    sqlite3_stmt *m_stmt;
    ResultShape m_shape;
    int m_prepares = 0;
    bool m_shapeRead = false;
};

// The alias is always a file path. Debian's SQLite reads any name starting
// with "file:" as a URI whatever the open flags say, so such a (relative)
// name is opened through the current folder, where no URI begins.
static QString literalFileName(const QString &path)
{
    return path.startsWith(QLatin1String("file:")) ? QStringLiteral("./") + path : path;
}

// One connection with its prepared statements, kept by text. A statement is
// lent out while in use, so a pending cursor's statement is never handed to
// another caller.
struct SqliteConnection
{
    static constexpr qsizetype kCachedTexts = 256;
    sqlite3 *db = nullptr;
    // Entries are never removed while the connection lives, so a statement's
    // home stays where it is.
    std::unordered_map<QString, IdleStatements> idle;
    // The idle lists of the texts used last, found by the text's own buffer:
    // a kept text is the same string on every call, and holding it here
    // keeps that buffer from being freed or changed, so the same buffer
    // means the same text, without hashing it. Only a string owning its
    // buffer is held; one over raw data could see that data change.
    struct Recent
    {
        QString text;
        IdleStatements *list = nullptr;
    };
    std::array<Recent, 4> recent;
    size_t nextRecent = 0;

    IdleStatements *idleListOf(const QString &sql)
    {
        for (const Recent &r : recent)
            if (r.list && r.text.constData() == sql.constData() && r.text.size() == sql.size())
                return r.list;
        auto it = idle.find(sql);
        if (it == idle.end())
            return nullptr;
        if (sql.data_ptr().isMutable()) {
            recent[nextRecent] = {sql, &it->second};
            nextRecent = (nextRecent + 1) % recent.size();
        }
        return &it->second;
    }

    SqliteConnection(const QString &path, int flags)
    {
        const QByteArray file = literalFileName(path).toUtf8();
        const int rc = sqlite3_open_v2(file.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            throw EServerError(QStringLiteral("Cannot open database file '%1': %2").arg(path, message));
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // LIKE matches letter case as PostgreSQL does
        sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db, "cnm_text_match", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   textMatchFunction, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db, "cnm_fold_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, foldLikeFunction, nullptr, nullptr, nullptr);
    }
    ~SqliteConnection()
    {
        recent = {};
        idle.clear();
        sqlite3_close_v2(db);
    }
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    std::unique_ptr<SqliteStatement> take(const QString &sql)
    {
        IdleStatements *home = idleListOf(sql);
        if (home && !home->empty()) {
            std::unique_ptr<SqliteStatement> s = std::move(home->back());
            home->pop_back();
            return s;
        }
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail)
            != SQLITE_OK)
            fail(db);
        if (!stmt)
            throw EServerError(QStringLiteral("The command text holds no statement"));
        if (!onlyBlanks(tail)) {
            sqlite3_finalize(stmt);
            throw EServerError(QStringLiteral("A command text may hold only one statement"));
        }
        auto prepared = std::make_unique<SqliteStatement>(stmt);
        prepared->home = home;
        return prepared;
    }

    void give(const QString &sql, std::unique_ptr<SqliteStatement> stmt)
    {
        sqlite3_reset(stmt->get());
        sqlite3_clear_bindings(stmt->get());
        if (!stmt->home) {
            // texts built from conditions vary without end: keep a bounded set
            auto it = idle.find(sql);
            if (it == idle.end()) {
                if (idle.size() >= kCachedTexts)
                    return;
                // a key over raw data would change with that data
                QString key = sql;
                if (!key.data_ptr().isMutable())
                    key.detach();
                it = idle.emplace(std::move(key), IdleStatements()).first;
            }
            stmt->home = &it->second;
        }
        IdleStatements *home = stmt->home;
        if (home->size() < 4)
            home->push_back(std::move(stmt));
    }
};

namespace {

// A statement lent by a connection for the length of a scope.
class Lease
{
public:
    Lease(SqliteConnection &conn, const QString &sql) : m_conn(conn), m_sql(sql), m_stmt(conn.take(sql)) {}
    ~Lease() { m_conn.give(m_sql, std::move(m_stmt)); }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    sqlite3_stmt *get() const { return m_stmt->get(); }
    const ResultShape &shape() const { return m_stmt->shape(); }

private:
    SqliteConnection &m_conn;
    const QString &m_sql;
    std::unique_ptr<SqliteStatement> m_stmt;
};

void refuseWrites(sqlite3_stmt *stmt)
{
    // the engine judges, not the text: a statement that could change the
    // file, or one that answers nothing, is no query
    if (!sqlite3_stmt_readonly(stmt) || sqlite3_column_count(stmt) == 0)
        throw EServerError(QStringLiteral("Only queries may be run through a provider"));
}

SqlAnswer readAll(sqlite3 *db, sqlite3_stmt *stmt, ResultShape shape)
{
    SqlAnswer answer;
    QList<SRow> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(db);
        typeExpressions(shape, stmt);
        rows.append(rowOf(stmt, shape, rows.isEmpty() ? nullptr : &rows.constLast()));
    }
    finishTypes(shape);
    answer.columns = std::move(shape.columns);
    answer.rows = std::move(rows);
    return answer;
}

}  // namespace

struct SqliteReaders
{
    QString path;
    std::vector<std::unique_ptr<SqliteConnection>> idle;

    std::unique_ptr<SqliteConnection> acquire()
    {
        if (!idle.empty()) {
            auto conn = std::move(idle.back());
            idle.pop_back();
            return conn;
        }
        return std::make_unique<SqliteConnection>(path, SQLITE_OPEN_READONLY);
    }
    void release(std::unique_ptr<SqliteConnection> conn)
    {
        if (idle.size() < 4)
            idle.push_back(std::move(conn));
    }
};

// A snapshot's read transaction, on a reader of its own: the keyed reads and
// the lists opened until the snapshot ends read in it, so together they see
// one state of the file. A list still pending when the snapshot ends keeps
// the transaction until it is read to its end or dropped.
struct SqliteSnapshot
{
    explicit SqliteSnapshot(std::shared_ptr<SqliteReaders> readers) : pool(std::move(readers)), conn(pool->acquire())
    {
        // BEGIN alone fixes nothing: the first read of the file does
        if (sqlite3_exec(conn->db, "BEGIN DEFERRED; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr)
            != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(conn->db));
            throw EServerError(message);
        }
    }
    ~SqliteSnapshot()
    {
        // a reader that cannot end its read is not given back to the pool
        if (sqlite3_exec(conn->db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            pool->release(std::move(conn));
    }
    SqliteSnapshot(const SqliteSnapshot &) = delete;
    SqliteSnapshot &operator=(const SqliteSnapshot &) = delete;

    std::shared_ptr<SqliteReaders> pool;
    std::unique_ptr<SqliteConnection> conn;
};

namespace {

class SqliteListCursor : public ISCursor
{
public:
    // Inside a snapshot the list reads in the snapshot's transaction; else
    // through a reader of its own, whose read begins with the first row.
    SqliteListCursor(std::shared_ptr<SqliteReaders> pool, std::shared_ptr<SqliteSnapshot> snapshot,
                     const SqlStatement &st)
        : m_pool(std::move(pool)), m_snapshot(std::move(snapshot))
    {
        if (m_snapshot) {
            m_conn = m_snapshot->conn.get();
        } else {
            m_own = m_pool->acquire();
            m_conn = m_own.get();
        }
        m_sql = st.text;
        try {
            m_statement = m_conn->take(m_sql);
            m_stmt = m_statement->get();
            refuseWrites(m_stmt);
            bindAll(m_conn->db, m_stmt, st.args);
            m_shape = m_statement->shape();
            step();
            if (m_hasRow)
                typeExpressions(m_shape, m_stmt);
            finishTypes(m_shape);
        } catch (...) {
            release();
            throw;
        }
    }
    ~SqliteListCursor() override { release(); }

    const QList<SColumn> &columns() const override { return m_shape.columns; }

    bool fetch(int max, QList<SRow> &out) override
    {
        for (int n = 0; n < max && m_hasRow; ++n) {
            out.append(rowOf(m_stmt, m_shape, m_above.isEmpty() ? nullptr : &m_above));
            m_above = out.constLast();
            step();
        }
        return m_hasRow;
    }

private:
    void step()
    {
        const int rc = sqlite3_step(m_stmt);
        m_hasRow = rc == SQLITE_ROW;
        if (rc == SQLITE_ROW)
            return;
        if (rc == SQLITE_DONE) {
            release();
            return;
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_conn->db));
        release();
        throw EServerError(message);
    }

    // Ends the read and its snapshot, returning the connection to the pool.
    void release()
    {
        if (m_statement) {
            m_conn->give(m_sql, std::move(m_statement));
            m_stmt = nullptr;
        }
        if (m_own)
            m_pool->release(std::move(m_own));
        m_snapshot.reset();
        m_conn = nullptr;
        m_hasRow = false;
    }

    std::shared_ptr<SqliteReaders> m_pool;
    std::shared_ptr<SqliteSnapshot> m_snapshot;
    std::unique_ptr<SqliteConnection> m_own;
    SqliteConnection *m_conn = nullptr;
    QString m_sql;
    std::unique_ptr<SqliteStatement> m_statement;
    sqlite3_stmt *m_stmt = nullptr;
    ResultShape m_shape;
    SRow m_above;  // the row fetched last: the next one shares its repeated texts
    bool m_hasRow = false;
};

}  // namespace

namespace {

// The first value a PRAGMA answers, as SQLite writes it; empty when it fails.
QByteArray pragmaAnswer(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    QByteArray answer;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        answer = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return answer;
}

// While the write-ahead log holds no commit, SQLite asks the file system for
// the database's size at the start of every read: a system call for each
// look-up of a session that only reads. One commit puts the size in the
// log's shared index, where every connection to the file finds it until the
// last one closes. Writing the user version back unchanged commits nothing
// else; a file that is busy or cannot be written just keeps the calls.
void recordSizeInLog(sqlite3 *db)
{
    sqlite3_busy_timeout(db, 0);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        const QByteArray version = pragmaAnswer(db, "PRAGMA user_version");
        const QByteArray rewrite = "PRAGMA user_version = " + version;
        const bool written = !version.isEmpty()
                             && sqlite3_exec(db, rewrite.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_exec(db, written ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

}  // namespace

SqliteEngine::SqliteEngine(const SConnectionParams &params, Mode mode) : m_path(params.alias)
{
    if (m_path.trimmed().isEmpty())
        throw EServerError(QStringLiteral("No database file given"));
    if (mode == Mode::Serve && !QFileInfo::exists(m_path))
        throw EServerError(QStringLiteral("Database file '%1' not found").arg(m_path));
    const int flags = SQLITE_OPEN_READWRITE | (mode == Mode::Maintain ? SQLITE_OPEN_CREATE : 0);
    m_main = std::make_unique<SqliteConnection>(m_path, flags);
    // opening is lazy: reading the catalogue proves the file is a database
    if (sqlite3_exec(m_main->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EServerError(unusableFile(m_path, m_main->db));
    // a file the user may read but not write is opened for reading
    m_readOnly = sqlite3_db_readonly(m_main->db, "main") == 1;
    // so is one whose log files were left by someone who could only read
    // it (SQLite gives them the file's permissions): writes would fail
    for (const char *suffix : {"-wal", "-shm"}) {
        const QFileInfo log(m_path + QLatin1String(suffix));
        if (!m_readOnly && log.exists() && !log.isWritable()) {
            m_readOnly = true;
            m_readOnlyLog = log.filePath();
        }
    }
    if (mode == Mode::Serve) {
        // a file made elsewhere may still use a rollback journal, where a
        // pending list would block every write; switching fails harmlessly
        // while others hold the file open, and the answer is the mode it is in
        if (pragmaAnswer(m_main->db, "PRAGMA journal_mode = WAL").compare("wal", Qt::CaseInsensitive) == 0)
            recordSizeInLog(m_main->db);
    }
    if (mode == Mode::Maintain) {
        // bulk loads run in one transaction: keep its pages in memory
        sqlite3_exec(m_main->db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    }
    m_readers = std::make_shared<SqliteReaders>();
    m_readers->path = m_path;
}

SqliteEngine::~SqliteEngine() = default;

// Why a sound file cannot be used, in words the clerk can act on; a file
// SQLite does not take for a database is said to be one no longer.
QString SqliteEngine::unusableFile(const QString &path, sqlite3 *db)
{
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return QCoreApplication::translate("CNmPrdef",
                                           "Database file '%1' is in use by another program, which keeps it locked")
            .arg(path);
    if (diskFull(db))
        return QCoreApplication::translate("CNmPrdef", "Database file '%1' cannot be opened: the disk is full")
            .arg(path);
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_IOERR) {
        if (!file.isReadable())
            return QCoreApplication::translate("CNmPrdef", "Database file '%1' cannot be read: permission denied")
                .arg(path);
        // the write-ahead log and its index live beside the file, even for reading
        if (!QFileInfo(file.absolutePath()).isWritable())
            return QStringLiteral("Database file '%1' cannot be opened: its folder '%2' is not writable, and the "
                                  "database keeps its log files there")
                .arg(path, folder);
    }
    return QStringLiteral("Database file '%1' is not a usable database: %2")
        .arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
}

QString SqliteEngine::notice() const
{
    return m_readOnly ? readOnlyMessage() + QStringLiteral("; changes are not stored") : QString();
}

QString SqliteEngine::readOnlyMessage() const
{
    if (!m_readOnlyLog.isEmpty())
        return QStringLiteral("Database file '%1' can only be read: its log file '%2' is not writable")
            .arg(m_path, m_readOnlyLog);
    return QCoreApplication::translate("CNmPrdef", "Database file '%1' can only be read").arg(m_path);
}

void SqliteEngine::refuseWritesToReadOnlyFile() const
{
    if (m_readOnly)
        throw EServerError(readOnlyMessage() + QCoreApplication::translate("CNmPrdef", "; the change was not stored"));
}

QString SqliteEngine::placeholder(int n) const
{
    return QLatin1Char('?') + QString::number(n);
}

QString SqliteEngine::sameDateTime(const QString &column, const QString &placeholder) const
{
    // the bound value is already in this form
    return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1) = %2").arg(column, placeholder);
}

QString SqliteEngine::textMatch(const QString &column, const SColumn &described, const QString &placeholder,
                                bool prefix, bool caseInsensitive) const
{
    const int size = described.type == ftFixedChar ? described.size : 0;
    return QStringLiteral("cnm_text_match(%1, %2, %3, %4)")
        .arg(column, placeholder)
        .arg((prefix ? 1 : 0) | (caseInsensitive ? 2 : 0))
        .arg(size);
}

QString SqliteEngine::foldedLike(const QString &expression, const QString &pattern) const
{
    return QStringLiteral("(cnm_fold_like(%1, %2) = 1)").arg(expression, pattern);
}

QString SqliteEngine::fixedCharType(int size) const
{
    // trailing blanks do not count in comparisons, keys included
    return QStringLiteral("CHAR(%1) COLLATE RTRIM").arg(size);
}

QString SqliteEngine::blobType() const
{
    return QStringLiteral("BLOB");
}

QString SqliteEngine::identityType() const
{
    // the row id itself, with a single-column INTEGER key
    return QStringLiteral("INTEGER");
}

SqlAnswer SqliteEngine::read(const SqlStatement &st)
{
    SqliteConnection &conn = m_snapshot ? *m_snapshot->conn : *m_main;
    Lease lease(conn, st.text);
    refuseWrites(lease.get());
    bindAll(conn.db, lease.get(), st.args);
    return readAll(conn.db, lease.get(), lease.shape());
}

std::unique_ptr<ISCursor> SqliteEngine::openCursor(const SqlStatement &st)
{
    return std::make_unique<SqliteListCursor>(m_readers, m_snapshot, st);
}

QList<SColumn> SqliteEngine::describe(const SqlStatement &st)
{
    Lease lease(*m_main, st.text);
    ResultShape shape = lease.shape();
    finishTypes(shape);
    for (int i = 0; i < shape.columns.size(); ++i)
        shape.columns[i].name = QString::fromUtf8(sqlite3_column_name(lease.get(), i));
    return shape.columns;
}

// Inside a write transaction the reads see what it changed, so no snapshot
// is taken there.
void SqliteEngine::beginSnapshot()
{
    if (m_snapshots++ > 0 || !sqlite3_get_autocommit(m_main->db))
        return;
    try {
        m_snapshot = std::make_shared<SqliteSnapshot>(m_readers);
    } catch (...) {
        --m_snapshots;
        throw;
    }
}

void SqliteEngine::endSnapshot()
{
    if (m_snapshots > 0 && --m_snapshots == 0)
        endSnapshotTransaction();
}

// A change must not wait for the snapshot's end to be stored, nor fail for
// the snapshot's age: the snapshot ends first, and later reads read afresh.
// Lists opened in it read on in it.
void SqliteEngine::endSnapshotTransaction()
{
    m_snapshot.reset();
}

void SqliteEngine::begin()
{
    refuseWritesToReadOnlyFile();
    endSnapshotTransaction();
    // take the write lock at once: a reader turned writer could deadlock
    if (sqlite3_exec(m_main->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_main->db);
}

void SqliteEngine::commit()
{
    if (sqlite3_exec(m_main->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        try {
            fail(m_main->db);
        } catch (...) {
            rollback();
            throw;
        }
    }
}

void SqliteEngine::rollback()
{
    if (!sqlite3_get_autocommit(m_main->db))
        sqlite3_exec(m_main->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteEngine::inTransaction() const
{
    return !sqlite3_get_autocommit(m_main->db);
}

qint64 SqliteEngine::execute(const SqlStatement &st)
{
    refuseWritesToReadOnlyFile();
    endSnapshotTransaction();
    Lease lease(*m_main, st.text);
    bindAll(m_main->db, lease.get(), st.args);
    int rc;
    while ((rc = sqlite3_step(lease.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(m_main->db);
    return sqlite3_changes64(m_main->db);
}

SqlAnswer SqliteEngine::query(const SqlStatement &st)
{
    Lease lease(*m_main, st.text);
    bindAll(m_main->db, lease.get(), st.args);
    return readAll(m_main->db, lease.get(), lease.shape());
}

void SqliteEngine::executeScript(const QString &sql)
{
    endSnapshotTransaction();
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(m_main->db, text.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_main->db);
}

QList<SColumn> SqliteEngine::tableColumns(const QString &table)
{
    const SqlAnswer a = query({QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"), {table}});
    QList<SColumn> columns;
    for (const SRow &r : a.rows) {
        SColumn c = columnFromDecl(r.value(0).toString(), r.value(1).toString());
        c.name = r.value(0).toString();  // as stored
        columns.append(c);
    }
    return columns;
}

QStringList SqliteEngine::primaryKey(const QString &table)
{
    const SqlAnswer a = query(
        {QStringLiteral("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"), {table}});
    QStringList key;
    for (const SRow &r : a.rows)
        key.append(r.value(0).toString());
    return key;
}

void SqliteEngine::prepareNewDatabase()
{
    // pending list readers must not block the writer, nor the writer them
    executeScript(QStringLiteral("PRAGMA journal_mode = WAL"));
}

QString SqliteEngine::databaseName() const
{
    return QStringLiteral("Database file '%1'").arg(m_path);
}
