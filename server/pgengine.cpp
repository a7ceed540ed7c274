#include "pgengine.h"

#include "sqltext.h"

#include "core/exceptions.h"
#include "core/textfold.h"

#include <QCoreApplication>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// OIDs of the built-in types this server maps.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kNumeric = 1700,
};

struct Result
{
    PGresult *r = nullptr;
    explicit Result(PGresult *res) : r(res) {}
    Result(Result &&other) noexcept : r(std::exchange(other.r, nullptr)) {}
    ~Result() { PQclear(r); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

QString fieldOf(const PGresult *res, int field)
{
    const char *v = PQresultErrorField(res, field);
    return v ? QString::fromUtf8(v) : QString();
}

// The server as the clerk named it, for messages: host or socket folder,
// and the port when it is not the usual one.
QString serverOf(PGconn *conn)
{
    const QString host = QString::fromUtf8(PQhost(conn));
    const QString port = QString::fromUtf8(PQport(conn));
    const QString shown = host.isEmpty() ? QStringLiteral("localhost") : host;
    return QLatin1Char('\'')
           + (port.isEmpty() || port == QLatin1String("5432") ? shown : shown + QLatin1Char(':') + port)
           + QLatin1Char('\'');
}

[[noreturn]] void unreachable(PGconn *conn)
{
    throw EConnectionLost(
        QCoreApplication::translate("CNmPrdef", "The database server %1 cannot be reached").arg(serverOf(conn)),
        EConnectionLost::Unreachable);
}

[[noreturn]] void fail(PGconn *conn, const PGresult *res)
{
    // libpq's own text of a broken connection runs over several lines and
    // says nothing the clerk can act on
    if (PQstatus(conn) != CONNECTION_OK)
        throw EConnectionLost(
            QCoreApplication::translate("CNmPrdef", "The connection to the database server %1 was lost")
                .arg(serverOf(conn)),
            EConnectionLost::Lost);
    if (res && fieldOf(res, PG_DIAG_SQLSTATE) == QLatin1String("55P03"))
        throw EServerError(LockWaitMessage());
    QString message = res ? fieldOf(res, PG_DIAG_MESSAGE_PRIMARY) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (res && fieldOf(res, PG_DIAG_SQLSTATE) == QLatin1String("23505")) {
        const QString detail = fieldOf(res, PG_DIAG_MESSAGE_DETAIL);
        throw EKeyViolation(QCoreApplication::translate("CNmPrdef", "Key violation. ") + message
                            + (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
    }
    throw EServerError(message);
}

void check(PGconn *conn, const Result &res)
{
    const ExecStatusType s = PQresultStatus(res.r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(conn, res.r);
}

void exec(PGconn *conn, const char *sql)
{
    Result res(PQexec(conn, sql));
    check(conn, res);
}

SColumn columnOf(const QString &name, Oid type, int typmod)
{
    SColumn c;
    c.name = name.toUpper();
    switch (type) {
    case kInt2:
        c.type = ftSmallint;
        break;
    case kInt4:
    case kInt8:
    case kBool:
        c.type = ftInteger;
        break;
    case kFloat4:
    case kFloat8:
    case kNumeric:
        c.type = ftFloat;
        break;
    case kBpchar:
        c.type = ftFixedChar;
        c.size = typmod >= 4 ? typmod - 4 : 1;
        break;
    case kVarchar:
        c.type = ftString;
        c.size = typmod >= 4 ? typmod - 4 : 0;
        break;
    case kDate:
    case kTimestamp:
    case kTimestamptz:
        c.type = ftDateTime;
        break;
    case kBytea:
        c.type = ftBlob;
        break;
    default:
        c.type = ftString;
        break;
    }
    return c;
}

struct Shape
{
    QList<SColumn> columns;
    std::vector<Oid> types;
};

Shape shapeOf(const PGresult *res)
{
    Shape s;
    const int n = PQnfields(res);
    for (int i = 0; i < n; ++i) {
        s.columns.append(columnOf(QString::fromUtf8(PQfname(res, i)), PQftype(res, i), PQfmod(res, i)));
        s.types.push_back(PQftype(res, i));
    }
    return s;
}

// above: the same column's value in the row before, if any.
QVariant valueOf(const PGresult *res, int row, int col, const SColumn &c, Oid type, const QVariant *above)
{
    if (PQgetisnull(res, row, col))
        return {};
    const char *v = PQgetvalue(res, row, col);
    const int len = PQgetlength(res, row, col);
    const QByteArrayView text(v, len);
    switch (c.type) {
    case ftSmallint:
    case ftInteger: {
        if (type == kBool)
            return int(len > 0 && v[0] == 't');
        const qlonglong n = text.toLongLong();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return n;
    }
    case ftFloat:
        if (text == "NaN")
            return std::nan("");
        if (text == "Infinity")
            return HUGE_VAL;
        if (text == "-Infinity")
            return -HUGE_VAL;
        return SqlText::parseDouble(text);  // C locale whatever the process's
    case ftDateTime: {
        QByteArrayView t = text;
        if (type == kTimestamptz && t.size() > 19) {
            // keep the local reading, drop the zone
            for (qsizetype i = 19; i < t.size(); ++i)
                if (t[i] == '+' || t[i] == '-') {
                    t = t.first(i);
                    break;
                }
        }
        const QDateTime dt = SqlText::parseDateTime(t);
        return dt.isValid() ? QVariant(dt) : QVariant(QString::fromUtf8(v, len));
    }
    case ftBlob: {
        size_t n = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return out;
    }
    default:
        if (SqlText::repeatsText(above, text))
            return *above;
        return QString::fromUtf8(v, len);
    }
}

void appendRows(const PGresult *res, const Shape &shape, QList<SRow> &out)
{
    const int rows = PQntuples(res);
    const int cols = int(shape.columns.size());
    for (int r = 0; r < rows; ++r) {
        SRow row;
        row.reserve(cols);
        const SRow *above = !out.isEmpty() && out.constLast().size() == cols ? &out.constLast() : nullptr;
        for (int c = 0; c < cols; ++c)
            row.append(valueOf(res, r, c, shape.columns[c], shape.types[size_t(c)], above ? &above->at(c) : nullptr));
        out.append(std::move(row));
    }
}

// Arguments in libpq's form. Reads type numbers and date-times so they fit
// any expression; texts stay untyped so the server takes the type of the
// column they meet (char(N) comparisons then ignore trailing blanks, as
// the column's own do). Writes leave every type to the column.
struct Params
{
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    Params(const QVariantList &args, bool typed)
    {
        const size_t n = size_t(args.size());
        storage.resize(n);
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        types.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const QVariant &v = args[qsizetype(i)];
            Oid type = 0;
            if (!v.isValid() || v.isNull()) {
                values[i] = nullptr;
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::LongLong:
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::Bool:
                storage[i] = QByteArray::number(v.toLongLong());
                type = kInt8;
                break;
            case QMetaType::Double:
            case QMetaType::Float: {
                const double d = v.toDouble();
                if (std::isnan(d))
                    storage[i] = "NaN";
                else if (std::isinf(d))
                    storage[i] = d > 0 ? "Infinity" : "-Infinity";
                else
                    storage[i] = QByteArray::number(d, 'g', 17);  // exact, C locale
                type = kFloat8;
                break;
            }
            case QMetaType::QDateTime:
                storage[i] = SqlText::dateTimeText(v.toDateTime()).toUtf8();
                type = kTimestamp;
                break;
            case QMetaType::QByteArray:
                storage[i] = v.toByteArray();
                formats[i] = 1;
                types[i] = kBytea;
                break;
            default:
                storage[i] = v.toString().toUtf8();
                break;
            }
            if (typed)
                types[i] = type;
            values[i] = storage[i].constData();
            lengths[i] = int(storage[i].size());
        }
    }
    int count() const { return int(values.size()); }
    QByteArray key(const QString &sql) const
    {
        QByteArray k = sql.toUtf8();
        k.append('\0');
        k.append(reinterpret_cast<const char *>(types.data()), qsizetype(types.size() * sizeof(Oid)));
        return k;
    }
};

void ignoreNotice(void *, const char *) {}

}  // namespace

namespace {

// Settings every session of the module runs with, set again after a
// reconnect. A lock held by another session is waited for as long as
// SQLite's busy wait, then refused, so a window never freezes behind another
// clerk. The reader numbers list rows for searches: rows of a parallel plan
// come in any order.
void setUpSession(PGconn *conn, bool readOnly)
{
    exec(conn, readOnly ? "SET datestyle = 'ISO, MDY'; SET extra_float_digits = 3; SET lock_timeout = '5s';"
                          "SET max_parallel_workers_per_gather = 0;"
                          "SET default_transaction_read_only = on"
                        : "SET datestyle = 'ISO, MDY'; SET extra_float_digits = 3; SET lock_timeout = '5s'");
}

// how long the reader's transaction may stay open while nobody reads
constexpr int kIdleTransactionMs = 1000;

}  // namespace

// A list cursor inside the reader's transaction.
class PendingCursor
{
public:
    virtual ~PendingCursor() = default;
    // Declares itself again, held past the transaction's end.
    virtual void hold() = 0;
};

struct PgConnection
{
    static constexpr qsizetype kCachedTexts = 256;
    PGconn *conn = nullptr;
    bool readOnly = false;
    struct Prepared
    {
        QByteArray name;
        Shape shape;             // every answer's columns and their types
        QList<SColumn> spelled;  // the same columns named as the engine spells them
    };
    QHash<QByteArray, Prepared> prepared;
    int statements = 0;
    int cursors = 0;
    // counts reconnects: what was declared or prepared before is gone
    quint64 generation = 0;
    // The reader's read-only transaction holding the pending list cursors,
    // counted so a cursor knows whether the one it was declared in lives.
    bool inTransaction = false;
    quint64 transactions = 0;
    // Open snapshots, as their calls nest. Their transaction is one of
    // repeatable read (repeatable), kept open until the last one ends; a
    // change stored meanwhile ends it early (snapshotEnded), and the reads
    // after it read afresh.
    int snapshots = 0;
    bool repeatable = false;
    bool snapshotEnded = false;
    std::vector<PendingCursor *> pending;
    std::unique_ptr<QTimer> idle;
    QElapsedTimer lastUse;

    ~PgConnection()
    {
        idle.reset();
        PQfinish(conn);
    }

    bool lost() const { return PQstatus(conn) != CONNECTION_OK; }

    // Connects again with the parameters of the first connection.
    void reconnect()
    {
        PQreset(conn);
        prepared.clear();
        ++generation;
        inTransaction = false;
        repeatable = false;
        pending.clear();
        if (idle)
            idle->stop();
        if (lost())
            unreachable(conn);
        try {
            setUpSession(conn, readOnly);
        } catch (const EConnectionLost &) {
            unreachable(conn);
        }
    }

    // A request that only reads, or finds the connection broken before it
    // sends anything, runs once more on a new connection. Inside a
    // transaction nothing is retried: the transaction is gone with the
    // connection, and its owner must hear of it.
    template<typename F>
    auto retrying(F f)
    {
        if (lost())
            reconnect();
        // the reader's transactions only read: they lose nothing with it
        if (!readOnly && PQtransactionStatus(conn) != PQTRANS_IDLE)
            return f();
        try {
            return f();
        } catch (const EConnectionLost &e) {
            if (e.kind() != EConnectionLost::Lost)
                throw;
        }
        reconnect();
        try {
            return f();
        } catch (const EConnectionLost &e) {
            if (e.kind() != EConnectionLost::Lost)
                throw;
            unreachable(conn);
        }
    }

    const Prepared *find(const QString &sql, const Params &p) const
    {
        auto it = prepared.constFind(p.key(sql));
        return it == prepared.constEnd() ? nullptr : &*it;
    }

    // Prepared once per text and parameter types; its result columns are
    // known from then on.
    const Prepared &prepare(const QString &sql, const Params &p)
    {
        const QByteArray key = p.key(sql);
        auto it = prepared.constFind(key);
        if (it != prepared.constEnd())
            return *it;
        if (prepared.size() >= kCachedTexts) {
            // texts built from conditions vary without end: start afresh
            exec(conn, "DEALLOCATE ALL");
            prepared.clear();
        }
        Prepared st;
        st.name = "cnm_s" + QByteArray::number(++statements);
        const QByteArray text = sql.toUtf8();
        {
            Result res(PQprepare(conn, st.name.constData(), text.constData(), p.count(), p.types.data()));
            check(conn, res);
        }
        Result desc(PQdescribePrepared(conn, st.name.constData()));
        check(conn, desc);
        st.shape = shapeOf(desc.r);
        st.spelled = st.shape.columns;
        for (int i = 0; i < st.spelled.size(); ++i)
            st.spelled[i].name = QString::fromUtf8(PQfname(desc.r, i));  // as spelled, for quoting
        return *prepared.insert(key, st);
    }

    // A failing statement inside the list cursors' transaction would abort
    // it and every pending list with it: a savepoint keeps them alive.
    template<typename F>
    auto guarded(F f)
    {
        if (!inTransaction)
            return f();
        exec(conn, "SAVEPOINT cnm_read");
        try {
            auto result = f();
            exec(conn, "RELEASE SAVEPOINT cnm_read");
            return result;
        } catch (...) {
            Result r1(PQexec(conn, "ROLLBACK TO SAVEPOINT cnm_read"));
            Result r2(PQexec(conn, "RELEASE SAVEPOINT cnm_read"));
            throw;
        }
    }

    // guarded() around a statement already prepared, in one round trip:
    // the savepoint, the statement and the release go as one pipeline, so a
    // keyed read made while lists are pending costs what it costs without them.
    Result execGuarded(const Prepared &prep, const Params &p)
    {
        if (!PQenterPipelineMode(conn))
            fail(conn, nullptr);
        const char *savepoint = "SAVEPOINT cnm_read";
        const char *release = "RELEASE SAVEPOINT cnm_read";
        const bool sent = PQsendQueryParams(conn, savepoint, 0, nullptr, nullptr, nullptr, nullptr, 0)
                          && PQsendQueryPrepared(conn, prep.name.constData(), p.count(), p.values.data(),
                                                 p.lengths.data(), p.formats.data(), 0)
                          && PQsendQueryParams(conn, release, 0, nullptr, nullptr, nullptr, nullptr, 0)
                          && PQpipelineSync(conn);
        if (!sent) {
            const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            PQexitPipelineMode(conn);
            throw EServerError(message);
        }
        Result saved(nextResult());
        Result answer(nextResult());
        Result released(nextResult());
        Result sync(PQgetResult(conn));
        if (PQresultStatus(sync.r) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(conn))
            fail(conn, nullptr);
        check(conn, saved);
        try {
            check(conn, answer);
            check(conn, released);
        } catch (...) {
            Result r1(PQexec(conn, "ROLLBACK TO SAVEPOINT cnm_read"));
            Result r2(PQexec(conn, "RELEASE SAVEPOINT cnm_read"));
            throw;
        }
        return Result(std::exchange(answer.r, nullptr));
    }

    // The result of the next command of a pipeline, read to its end.
    PGresult *nextResult()
    {
        PGresult *res = PQgetResult(conn);
        if (res)
            while (PGresult *more = PQgetResult(conn))
                PQclear(more);
        return res;
    }

    // Ends the reader's transaction once the clerk leaves the pending lists
    // alone for a moment: each is declared again as a held cursor in the same
    // snapshot, at the row it had reached, and the transaction commits. A
    // list read on at once never pays for it; one left open does not hold
    // back vacuum on a shared server. Every request notes the time; the
    // timer, started once, waits on while requests keep coming.
    void armIdle()
    {
        if (!inTransaction || !QCoreApplication::instance())
            return;
        lastUse.start();
        if (!idle) {
            idle = std::make_unique<QTimer>();
            idle->setSingleShot(true);
            idle->callOnTimeout([this] {
                const qint64 quiet = lastUse.elapsed();
                if (quiet < kIdleTransactionMs)
                    idle->start(int(kIdleTransactionMs - quiet));
                else if (!holdsSnapshot())
                    releaseTransaction();
            });
        }
        if (!idle->isActive())
            idle->start(kIdleTransactionMs);
    }

    void releaseTransaction()
    {
        if (!inTransaction || lost())
            return;
        try {
            for (PendingCursor *cursor : pending)
                cursor->hold();
            exec(conn, "COMMIT");
            pending.clear();
            inTransaction = false;
            repeatable = false;
            ++transactions;
        } catch (...) {
            // the lists are declared again when next read
            abortTransaction();
        }
    }

    void endTransactionIfUnused()
    {
        if (inTransaction && pending.empty() && !holdsSnapshot()) {
            Result done(PQexec(conn, "COMMIT"));
            inTransaction = false;
            repeatable = false;
            ++transactions;
            if (idle)
                idle->stop();
        }
    }

    void abortTransaction()
    {
        Result r(PQexec(conn, "ROLLBACK"));
        inTransaction = false;
        repeatable = false;
        pending.clear();
        ++transactions;
        if (idle)
            idle->stop();
    }

    // Whether the transaction is an open snapshot's.
    bool holdsSnapshot() const { return inTransaction && repeatable && snapshots > 0; }

    // How the reader's transaction begins: as a snapshot's while one is open.
    const char *beginText() const
    {
        return snapshots > 0 && !snapshotEnded ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN READ ONLY";
    }

    // The keyed reads and the lists opened until the matching end read in
    // one transaction of repeatable read, begun here, so they all see the
    // state of this moment. Lists pending from before go on held, in the
    // state they began with.
    void beginSnapshot()
    {
        if (snapshots++ > 0)
            return;
        snapshotEnded = false;
        try {
            if (inTransaction)
                releaseTransaction();
            retrying([&] {
                // the snapshot is taken by the first statement, not by BEGIN
                exec(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SELECT 1");
                return 0;
            });
        } catch (...) {
            --snapshots;
            if (PQtransactionStatus(conn) != PQTRANS_IDLE && !lost())
                Result r(PQexec(conn, "ROLLBACK"));
            throw;
        }
        inTransaction = true;
        repeatable = true;
        armIdle();
    }

    // What is read from now on reads afresh: the snapshot's transaction
    // ends, and the lists still pending read on held, in its state.
    void endSnapshot()
    {
        if (snapshots == 0 || --snapshots > 0)
            return;
        snapshotEnded = false;
        if (inTransaction && repeatable)
            releaseTransaction();
    }

    // A change is about to be stored: what is read from now on must show it.
    void endSnapshotForChange()
    {
        if (snapshots == 0 || snapshotEnded)
            return;
        snapshotEnded = true;
        if (holdsSnapshot())
            releaseTransaction();
    }

    // A statement that switched the reader to read-write (set_config) is
    // undone before anything else can run.
    void keepReadOnly()
    {
        const char *ro = PQparameterStatus(conn, "default_transaction_read_only");
        if (ro && qstrcmp(ro, "on") != 0) {
            exec(conn, "SET default_transaction_read_only = on");
            throw EServerError(QStringLiteral("Only queries may be run through a provider"));
        }
    }
};

namespace {

constexpr int kReadAhead = 64;

// A list as a server-side cursor in the reader's read-only transaction, so
// opening it costs its first packet. Left alone, it is held past that
// transaction (see armIdle); after a reconnect it is declared again, held,
// and the rows already read are skipped.
class PgListCursor : public ISCursor, public PendingCursor
{
public:
    PgListCursor(std::shared_ptr<PgConnection> conn, const SqlStatement &st) : m_conn(std::move(conn)), m_statement(st)
    {
        m_conn->retrying([&] { open(); });
        if (m_exhausted)
            close();
        m_conn->armIdle();
    }
    ~PgListCursor() override
    {
        try {
            close();
        } catch (...) {
            // nothing to tell the one who dropped the list
        }
    }

    const QList<SColumn> &columns() const override { return m_shape.columns; }

    bool fetch(int max, QList<SRow> &out) override
    {
        max = std::max(max, 0);
        if (!m_exhausted && m_buffer.size() <= max) {
            const qsizetype count = std::max<qsizetype>(qsizetype(max) + 1 - m_buffer.size(), max);
            try {
                m_conn->retrying([&] {
                    if (!alive())
                        declareHeld();
                    fetchMore(count);
                });
            } catch (const EConnectionLost &) {
                throw;
            } catch (...) {
                // a failed fetch aborts the transaction it ran in
                if (!m_held && m_conn->inTransaction)
                    m_conn->abortTransaction();
                throw;
            }
            if (m_exhausted)
                close();
            m_conn->armIdle();
        }
        const qsizetype n = std::min<qsizetype>(max, m_buffer.size());
        for (qsizetype i = 0; i < n; ++i)
            out.append(std::move(m_buffer[i]));
        m_buffer.remove(0, n);
        return !m_buffer.isEmpty();
    }

    void hold() override
    {
        const QByteArray inside = m_name;
        declare(true);
        const QByteArray sql = "CLOSE " + inside;
        Result res(PQexec(m_conn->conn, sql.constData()));
        check(m_conn->conn, res);
    }

private:
    bool alive() const
    {
        const PgConnection &c = *m_conn;
        return m_generation == c.generation && (m_held || m_transaction == c.transactions);
    }

    void open()
    {
        PgConnection &c = *m_conn;
        const bool began = !c.inTransaction;
        if (began) {
            exec(c.conn, c.beginText());
            c.inTransaction = true;
            c.repeatable = c.snapshots > 0 && !c.snapshotEnded;
        }
        try {
            auto declareAndRead = [&] {
                declare(false);
                fetchMore(kReadAhead);
                return 0;
            };
            if (began)
                declareAndRead();
            else
                c.guarded(declareAndRead);
            c.keepReadOnly();
        } catch (const EConnectionLost &) {
            throw;
        } catch (...) {
            if (began)
                c.abortTransaction();
            throw;
        }
        c.pending.push_back(this);
        m_open = true;
    }

    // Outside the reader's transaction, where a reconnect or an error left it.
    void declareHeld() { declare(true); }

    // held: past the end of the transaction, at the row reached so far.
    void declare(bool held)
    {
        PgConnection &c = *m_conn;
        const QByteArray name = "cnm_c" + QByteArray::number(++c.cursors);
        const Params p(m_statement.args, true);
        const QByteArray sql = "DECLARE " + name
                               + (held ? " NO SCROLL CURSOR WITH HOLD FOR " : " NO SCROLL CURSOR FOR ")
                               + m_statement.text.toUtf8();
        Result res(PQexecParams(c.conn, sql.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                                p.formats.data(), 0));
        check(c.conn, res);
        if (held && m_read > 0) {
            const QByteArray skip = "MOVE FORWARD " + QByteArray::number(m_read) + " IN " + name;
            Result moved(PQexec(c.conn, skip.constData()));
            check(c.conn, moved);
        }
        m_name = name;
        m_held = held;
        m_generation = c.generation;
        m_transaction = c.transactions;
        m_open = true;
        if (held)
            c.keepReadOnly();
    }

    void fetchMore(qsizetype count)
    {
        // a packet of every row asks for them all: FETCH counts in 32 bits
        const QByteArray sql = (count >= std::numeric_limits<int>::max() ? QByteArray("FETCH ALL")
                                                                         : "FETCH FORWARD " + QByteArray::number(count))
                               + " FROM " + m_name;
        Result res(PQexec(m_conn->conn, sql.constData()));
        check(m_conn->conn, res);
        if (m_shape.columns.isEmpty())
            m_shape = shapeOf(res.r);
        appendRows(res.r, m_shape, m_buffer);
        m_read += PQntuples(res.r);
        if (PQntuples(res.r) < count)
            m_exhausted = true;
    }

    void close()
    {
        if (!m_open)
            return;
        m_open = false;
        PgConnection &c = *m_conn;
        std::erase(c.pending, static_cast<PendingCursor *>(this));
        if (!alive() || c.lost())
            return;  // gone with the transaction or connection it was declared in
        const QByteArray sql = "CLOSE " + m_name;
        Result res(PQexec(c.conn, sql.constData()));
        c.endTransactionIfUnused();
    }

    std::shared_ptr<PgConnection> m_conn;
    SqlStatement m_statement;
    QByteArray m_name;
    quint64 m_generation = 0;
    quint64 m_transaction = 0;
    Shape m_shape;
    QList<SRow> m_buffer;
    qint64 m_read = 0;  // rows the server has handed over
    bool m_exhausted = false;
    bool m_open = false;
    bool m_held = false;
};

std::shared_ptr<PgConnection> connect(const SConnectionParams &params, bool readOnly)
{
    QList<QPair<QByteArray, QByteArray>> kw;
    const QList<QPair<QString, QString>> server = PgServerKeywords(params.server);
    kw.append({"dbname", params.alias.toUtf8()});
    if (!params.user.isEmpty())
        kw.append({"user", params.user.toUtf8()});
    // the password goes to libpq as its own keyword and nowhere else: no
    // message is built from it
    if (!params.password.isEmpty())
        kw.append({"password", params.password.toUtf8()});
    // an unreachable server fails quickly; the server argument and the extra
    // keywords may say otherwise (libpq takes the last of a repeated keyword)
    kw.append({QByteArray("connect_timeout"), QByteArray("5")});
    kw.append({QByteArray("application_name"), QByteArray("cnmprdef")});
    for (const auto &[key, value] : params.extra)
        kw.append({key.toUtf8(), value.toUtf8()});
    for (const auto &[key, value] : server)
        kw.append({key.toUtf8(), value.toUtf8()});
    kw.append({QByteArray("client_encoding"), QByteArray("UTF8")});

    std::vector<const char *> keys, values;
    for (const auto &[k, v] : kw) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    auto c = std::make_shared<PgConnection>();
    c->readOnly = readOnly;
    c->conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!c->conn || PQstatus(c->conn) != CONNECTION_OK) {
        const QString detail = c->conn ? QString::fromUtf8(PQerrorMessage(c->conn)).simplified()
                                       : QStringLiteral("out of memory");
        const QString host = c->conn ? serverOf(c->conn) : QStringLiteral("the server");
        throw EServerError(QStringLiteral("Cannot connect to database '%1' on %2 as user '%3': %4")
                               .arg(params.alias, host, params.user, detail));
    }
    PQsetNoticeProcessor(c->conn, ignoreNotice, nullptr);
    setUpSession(c->conn, readOnly);
    return c;
}

bool isSpaceAt(const QString &text, qsizetype i)
{
    return i < text.size() && text.at(i).isSpace();
}

}  // namespace

PgEngine::PgEngine(const SConnectionParams &params, Mode mode)
    : m_name(QStringLiteral("Database '%1'").arg(params.alias))
{
    m_main = connect(params, false);
    m_reader = mode == Mode::Serve ? connect(params, true) : m_main;
    const char *encoding = PQparameterStatus(m_main->conn, "server_encoding");
    m_utf8 = encoding && qstrcmp(encoding, "UTF8") == 0;
}

PgEngine::~PgEngine() = default;

QString PgEngine::placeholder(int n) const
{
    return QLatin1Char('$') + QString::number(n);
}

QString PgEngine::sameDateTime(const QString &column, const QString &placeholder) const
{
    return QStringLiteral("date_trunc('milliseconds', %1) = %2").arg(column, placeholder);
}

QString PgEngine::textMatch(const QString &column, const SColumn &described, const QString &placeholder, bool prefix,
                            bool caseInsensitive) const
{
    // char(n) loses its padding as text; the client sees it padded, and a
    // missing text as empty
    QString have = described.type == ftFixedChar && described.size > 0
                       ? QStringLiteral("coalesce(rpad(%1::text, %2), '')").arg(column).arg(described.size)
                       : QStringLiteral("coalesce(%1::text, '')").arg(column);
    QString want = placeholder + QStringLiteral("::text");
    if (!prefix) {
        // trailing blanks aside: every character up to the blank, as the client trims
        have = QStringLiteral("regexp_replace(%1, '[\\x01-\\x20]+$', '')").arg(have);
        want = QStringLiteral("regexp_replace(%1, '[\\x01-\\x20]+$', '')").arg(want);
    }
    // lower() folds letters as the database's character type does
    if (caseInsensitive) {
        have = QStringLiteral("lower(%1)").arg(have);
        want = QStringLiteral("lower(%1)").arg(want);
    }
    return prefix ? QStringLiteral("starts_with(%1, %2)").arg(have, want) : QStringLiteral("%1 = %2").arg(have, want);
}

QString PgEngine::foldedLike(const QString &expression, const QString &pattern) const
{
    // translate() with the client's table, so no extension is needed. It
    // costs far more than upper(), so it runs only for a text beyond ASCII:
    // a text in plain ASCII, as most are, folds to its upper case, and a text
    // whose upper case matches the folded pattern matches it folded too. The
    // pattern is folded once per run, not once per row.
    const TextFold::Table &t = TextFold::AccentTable();
    Q_ASSERT(!t.from.contains(u'\'') && !t.to.contains(u'\''));
    const QString text = expression + QStringLiteral("::text");
    const QString folded = QStringLiteral("(SELECT upper(translate(%1::text, '%2', '%3')))").arg(pattern, t.from, t.to);
    // a database in another encoding than UTF-8 cannot tell ASCII by length
    const QString accented = m_utf8 ? QStringLiteral("octet_length(%1) <> char_length(%1) AND ").arg(text) : QString();
    return QStringLiteral("(upper(%1) LIKE %2 ESCAPE '\\' OR (%3upper(translate(%1, '%4', '%5')) LIKE %2 ESCAPE '\\'))")
        .arg(text, folded, accented, t.from, t.to);
}

QString PgEngine::fixedCharType(int size) const
{
    return QStringLiteral("CHAR(%1)").arg(size);
}

QString PgEngine::blobType() const
{
    return QStringLiteral("BYTEA");
}

QString PgEngine::identityType() const
{
    return QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY");
}

SqlAnswer PgEngine::read(const SqlStatement &st)
{
    PgConnection &c = *m_reader;
    const Params p(st.args, true);
    const auto answerOf = [](const PgConnection::Prepared &prep, const Result &res) {
        SqlAnswer a;
        appendRows(res.r, prep.shape, a.rows);
        a.columns = prep.shape.columns;
        return a;
    };
    const auto refuseNonQueries = [](const PgConnection::Prepared &prep) {
        if (prep.shape.columns.isEmpty())
            throw EServerError(QStringLiteral("Only queries may be run through a provider"));
    };
    SqlAnswer answer = c.retrying([&] {
        const PgConnection::Prepared *known = c.inTransaction ? c.find(st.text, p) : nullptr;
        if (known) {
            refuseNonQueries(*known);
            return answerOf(*known, c.execGuarded(*known, p));
        }
        return c.guarded([&] {
            const PgConnection::Prepared &prep = c.prepare(st.text, p);
            refuseNonQueries(prep);
            Result res(PQexecPrepared(c.conn, prep.name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                      p.formats.data(), 0));
            check(c.conn, res);
            return answerOf(prep, res);
        });
    });
    c.keepReadOnly();
    c.armIdle();
    return answer;
}

std::unique_ptr<ISCursor> PgEngine::openCursor(const SqlStatement &st)
{
    return std::make_unique<PgListCursor>(m_reader, st);
}

QList<SColumn> PgEngine::describe(const SqlStatement &st)
{
    PgConnection &c = *m_reader;
    const Params p(st.args, true);
    return c.retrying([&] { return c.guarded([&] { return c.prepare(st.text, p).spelled; }); });
}

void PgEngine::beginSnapshot()
{
    m_reader->beginSnapshot();
}

void PgEngine::endSnapshot()
{
    m_reader->endSnapshot();
}

void PgEngine::begin()
{
    m_reader->endSnapshotForChange();
    // a connection found broken before anything is sent is made again
    if (m_main->lost())
        m_main->reconnect();
    exec(m_main->conn, "BEGIN");
    m_beganIn = m_main->generation;
}

void PgEngine::commit()
{
    if (m_main->generation != m_beganIn)
        throw EConnectionLost(
            QCoreApplication::translate("CNmPrdef", "The connection to the database server %1 was lost")
                .arg(serverOf(m_main->conn)),
            EConnectionLost::Lost);
    Result res(PQexec(m_main->conn, "COMMIT"));
    if (PQresultStatus(res.r) != PGRES_COMMAND_OK) {
        if (m_main->lost())
            inDoubt();
        rollback();
        fail(m_main->conn, res.r);
    }
}

void PgEngine::rollback()
{
    if (PQtransactionStatus(m_main->conn) != PQTRANS_IDLE && !m_main->lost())
        Result res(PQexec(m_main->conn, "ROLLBACK"));
}

bool PgEngine::inTransaction() const
{
    // a failed statement leaves the transaction aborted (INERROR): nothing
    // more of it can be stored
    return PQstatus(m_main->conn) == CONNECTION_OK && PQtransactionStatus(m_main->conn) == PQTRANS_INTRANS;
}

void PgEngine::inDoubt() const
{
    throw EConnectionLost(QCoreApplication::translate("CNmPrdef",
                                                      "The connection to the database server %1 was lost while the "
                                                      "change was being stored; whether it was stored is not known")
                              .arg(serverOf(m_main->conn)),
                          EConnectionLost::InDoubt);
}

qint64 PgEngine::execute(const SqlStatement &st)
{
    m_reader->endSnapshotForChange();
    PgConnection &c = *m_main;
    // outside a transaction the statement commits itself: broken off, its
    // outcome is not known; inside one the server drops it with the connection
    const bool ownTransaction = PQtransactionStatus(c.conn) == PQTRANS_IDLE;
    const Params p(st.args, false);
    try {
        const PgConnection::Prepared &prep = c.prepare(st.text, p);
        Result res(PQexecPrepared(c.conn, prep.name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                  p.formats.data(), 0));
        check(c.conn, res);
        return QByteArrayView(PQcmdTuples(res.r)).toLongLong();
    } catch (const EConnectionLost &) {
        if (ownTransaction)
            inDoubt();
        throw;
    }
}

SqlAnswer PgEngine::query(const SqlStatement &st)
{
    PgConnection &c = *m_main;
    const Params p(st.args, true);
    const QByteArray sql = st.text.toUtf8();
    Result res(PQexecParams(c.conn, sql.constData(), p.count(), p.types.data(), p.values.data(), p.lengths.data(),
                            p.formats.data(), 0));
    check(c.conn, res);
    SqlAnswer a;
    const Shape shape = shapeOf(res.r);
    appendRows(res.r, shape, a.rows);
    a.columns = shape.columns;
    return a;
}

void PgEngine::executeScript(const QString &sql)
{
    m_reader->endSnapshotForChange();
    exec(m_main->conn, sql.toUtf8().constData());
}

QList<SColumn> PgEngine::tableColumns(const QString &table)
{
    // a catalogue read: safe to run again on a new connection when idle
    const SqlAnswer a = m_main->retrying([&] {
        return query({QStringLiteral("SELECT a.attname, a.atttypid::int4, a.atttypmod FROM pg_attribute a "
                                     "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 "
                                     "AND NOT a.attisdropped ORDER BY a.attnum"),
                      {table}});
    });
    QList<SColumn> columns;
    for (const SRow &r : a.rows) {
        SColumn c = columnOf(r.value(0).toString(), Oid(r.value(1).toUInt()), r.value(2).toInt());
        c.name = r.value(0).toString();
        columns.append(c);
    }
    return columns;
}

QStringList PgEngine::primaryKey(const QString &table)
{
    const SqlAnswer a = query({QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a "
                                              "ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                                              "WHERE i.indrelid = to_regclass($1) AND i.indisprimary "
                                              "ORDER BY array_position(i.indkey::int2[], a.attnum)"),
                               {table}});
    QStringList key;
    for (const SRow &r : a.rows)
        key.append(r.value(0).toString());
    return key;
}

QString PgEngine::databaseName() const
{
    return m_name;
}

QList<QPair<QString, QString>> PgServerKeywords(const QString &argument)
{
    // libpq keywords about how the server is reached and checked; what a
    // session is (user, database, options, service files) has other sources
    static const QSet<QString> allowed = {
        QStringLiteral("sslmode"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"),
        QStringLiteral("sslcrldir"),
        QStringLiteral("sslsni"),
        QStringLiteral("sslcompression"),
        QStringLiteral("ssl_min_protocol_version"),
        QStringLiteral("ssl_max_protocol_version"),
        QStringLiteral("requirepeer"),
        QStringLiteral("gssencmode"),
        QStringLiteral("krbsrvname"),
        QStringLiteral("gsslib"),
        QStringLiteral("channel_binding"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"),
        QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"),
        QStringLiteral("tcp_user_timeout"),
        QStringLiteral("target_session_attrs"),
        QStringLiteral("hostaddr"),
    };
    const QString text = argument.trimmed();
    QList<QPair<QString, QString>> out;
    qsizetype i = 0;
    // host[:port] first, unless the argument starts with a keyword
    qsizetype end = 0;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    const QString first = text.left(end);
    if (!first.contains(QLatin1Char('='))) {
        QString host = first;
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            bool numeric = false;
            host.mid(colon + 1).toInt(&numeric);
            if (numeric) {
                out.append({QStringLiteral("port"), host.mid(colon + 1)});
                host.truncate(colon);
            }
        }
        if (!host.isEmpty())
            out.insert(0, {QStringLiteral("host"), host});
        i = end;
    }
    const auto malformed = [] {
        return EServerError(QStringLiteral("The server argument must be host[:port] followed by keyword=value pairs"));
    };
    while (true) {
        while (isSpaceAt(text, i))
            ++i;
        if (i >= text.size())
            break;
        const qsizetype keyStart = i;
        while (i < text.size() && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (isSpaceAt(text, i))
            ++i;
        if (key.isEmpty() || i >= text.size() || text.at(i) != QLatin1Char('='))
            throw malformed();
        ++i;
        while (isSpaceAt(text, i))
            ++i;
        QString value;
        if (i < text.size() && text.at(i) == QLatin1Char('\'')) {
            // quoted as libpq quotes: backslash escapes the next character
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const QChar ch = text.at(i++);
                if (ch == QLatin1Char('\\') && i < text.size()) {
                    value.append(text.at(i++));
                } else if (ch == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    value.append(ch);
                }
            }
            if (!closed)
                throw malformed();
        } else {
            while (i < text.size() && !text.at(i).isSpace())
                value.append(text.at(i++));
        }
        const QString name = key.toLower();
        if (name == QLatin1String("user") || name == QLatin1String("password") || name == QLatin1String("dbname"))
            throw EServerError(QStringLiteral("The server argument cannot set '%1': the user, the password and the "
                                              "database are given as arguments of their own")
                                   .arg(key));
        if (name == QLatin1String("host") || name == QLatin1String("port"))
            throw EServerError(QStringLiteral("The server argument cannot set '%1': the host and port come first, "
                                              "as host[:port]")
                                   .arg(key));
        if (!allowed.contains(key))
            throw EServerError(QStringLiteral("Unknown connection keyword '%1' in the server argument").arg(key));
        out.append({key, value});
    }
    return out;
}

SConnectionParams PgConnectionParams(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw EServerError(QStringLiteral("Bad connection string: %1").arg(message));
    }
    SConnectionParams p;
    p.protocol = QStringLiteral("postgresql");
    QString host, port;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("dbname"))
            p.alias = value;
        else if (key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("password"))
            p.password = value;
        else
            p.extra.append({key, value});
    }
    PQconninfoFree(options);
    p.server = port.isEmpty() ? host : host + QLatin1Char(':') + port;
    return p;
}
