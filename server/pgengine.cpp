#include "pgengine.h"

#include "sqltext.h"

#include "core/exceptions.h"
#include "core/textfold.h"

#include <QCoreApplication>
#include <libpq-fe.h>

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

[[noreturn]] void fail(PGconn *conn, const PGresult *res)
{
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

struct PgConnection
{
    static constexpr qsizetype kCachedTexts = 256;
    PGconn *conn = nullptr;
    struct Prepared
    {
        QByteArray name;
        Shape shape;             // every answer's columns and their types
        QList<SColumn> spelled;  // the same columns named as the engine spells them
    };
    QHash<QByteArray, Prepared> prepared;
    int statements = 0;
    int cursors = 0;
    // the reader's transaction holding the pending list cursors
    int openCursors = 0;
    bool inTransaction = false;
    quint64 generation = 0;

    ~PgConnection() { PQfinish(conn); }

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
        const bool sent =
            PQsendQueryParams(conn, savepoint, 0, nullptr, nullptr, nullptr, nullptr, 0)
            && PQsendQueryPrepared(conn, prep.name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                   p.formats.data(), 0)
            && PQsendQueryParams(conn, release, 0, nullptr, nullptr, nullptr, nullptr, 0) && PQpipelineSync(conn);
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

    void abortTransaction()
    {
        Result r(PQexec(conn, "ROLLBACK"));
        inTransaction = false;
        openCursors = 0;
        ++generation;
    }
};

namespace {

constexpr int kReadAhead = 64;

class PgListCursor : public ISCursor
{
public:
    PgListCursor(std::shared_ptr<PgConnection> conn, const SqlStatement &st) : m_conn(std::move(conn))
    {
        PgConnection &c = *m_conn;
        const bool began = !c.inTransaction;
        if (began) {
            exec(c.conn, "BEGIN READ ONLY");
            c.inTransaction = true;
            ++c.generation;
        }
        m_generation = c.generation;
        m_name = "cnm_c" + QByteArray::number(++c.cursors);
        try {
            auto declare = [&] {
                const Params p(st.args, true);
                const QByteArray sql = "DECLARE " + m_name + " NO SCROLL CURSOR FOR " + st.text.toUtf8();
                Result res(PQexecParams(c.conn, sql.constData(), p.count(), p.types.data(), p.values.data(),
                                        p.lengths.data(), p.formats.data(), 0));
                check(c.conn, res);
                fetchMore(kReadAhead);
                return 0;
            };
            if (began)
                declare();
            else
                c.guarded(declare);
            c.keepReadOnly();
        } catch (...) {
            if (began)
                c.abortTransaction();
            throw;
        }
        ++c.openCursors;
        m_open = true;
        if (m_exhausted)
            close();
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
            if (m_conn->generation != m_generation)
                throw EServerError(QStringLiteral("The list was interrupted by an earlier error; open it again"));
            try {
                fetchMore(std::max<qsizetype>(qsizetype(max) + 1 - m_buffer.size(), max));
            } catch (...) {
                m_open = false;
                m_conn->abortTransaction();
                throw;
            }
            if (m_exhausted)
                close();
        }
        const qsizetype n = std::min<qsizetype>(max, m_buffer.size());
        for (qsizetype i = 0; i < n; ++i)
            out.append(std::move(m_buffer[i]));
        m_buffer.remove(0, n);
        return !m_buffer.isEmpty();
    }

private:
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
        if (PQntuples(res.r) < count)
            m_exhausted = true;
    }

    void close()
    {
        if (!m_open)
            return;
        m_open = false;
        PgConnection &c = *m_conn;
        if (c.generation != m_generation)
            return;  // its transaction is gone already
        const QByteArray sql = "CLOSE " + m_name;
        Result res(PQexec(c.conn, sql.constData()));
        if (--c.openCursors == 0) {
            Result done(PQexec(c.conn, "COMMIT"));
            c.inTransaction = false;
        }
    }

    std::shared_ptr<PgConnection> m_conn;
    QByteArray m_name;
    quint64 m_generation = 0;
    Shape m_shape;
    QList<SRow> m_buffer;
    bool m_exhausted = false;
    bool m_open = false;
};

std::shared_ptr<PgConnection> connect(const SConnectionParams &params, bool readOnly)
{
    QList<QPair<QByteArray, QByteArray>> kw;
    QString host = params.server.trimmed();
    QString port;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool numeric = false;
        host.mid(colon + 1).toInt(&numeric);
        if (numeric) {
            port = host.mid(colon + 1);
            host.truncate(colon);
        }
    }
    if (!host.isEmpty())
        kw.append({"host", host.toUtf8()});
    if (!port.isEmpty())
        kw.append({"port", port.toUtf8()});
    kw.append({"dbname", params.alias.toUtf8()});
    if (!params.user.isEmpty())
        kw.append({"user", params.user.toUtf8()});
    if (!params.password.isEmpty())
        kw.append({"password", params.password.toUtf8()});
    // an unreachable server fails quickly; the extra keywords may say otherwise
    kw.append({QByteArray("connect_timeout"), QByteArray("5")});
    kw.append({QByteArray("application_name"), QByteArray("cnmprdef")});
    for (const auto &[key, value] : params.extra)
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
    c->conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!c->conn || PQstatus(c->conn) != CONNECTION_OK) {
        QString detail = c->conn ? QString::fromUtf8(PQerrorMessage(c->conn)).simplified()
                                 : QStringLiteral("out of memory");
        if (!params.password.isEmpty())
            detail.replace(params.password, QStringLiteral("***"));
        const QString server = params.server.trimmed().isEmpty() ? QStringLiteral("the local server") : params.server;
        throw EServerError(QStringLiteral("Cannot connect to database '%1' on %2 as user '%3': %4")
                               .arg(params.alias, server, params.user, detail));
    }
    PQsetNoticeProcessor(c->conn, ignoreNotice, nullptr);
    // the reader numbers list rows for searches: rows of a parallel plan come in any order
    exec(c->conn, readOnly ? "SET datestyle = 'ISO, MDY'; SET extra_float_digits = 3;"
                             "SET max_parallel_workers_per_gather = 0;"
                             "SET default_transaction_read_only = on"
                           : "SET datestyle = 'ISO, MDY'; SET extra_float_digits = 3");
    return c;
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

QString PgEngine::textMatch(const QString &column, const SColumn &described, const QString &placeholder,
                           bool prefix, bool caseInsensitive) const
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
    SqlAnswer answer;
    const PgConnection::Prepared *known = c.inTransaction ? c.find(st.text, p) : nullptr;
    if (known) {
        refuseNonQueries(*known);
        answer = answerOf(*known, c.execGuarded(*known, p));
    } else {
        answer = c.guarded([&] {
            const PgConnection::Prepared &prep = c.prepare(st.text, p);
            refuseNonQueries(prep);
            Result res(PQexecPrepared(c.conn, prep.name.constData(), p.count(), p.values.data(), p.lengths.data(),
                                      p.formats.data(), 0));
            check(c.conn, res);
            return answerOf(prep, res);
        });
    }
    c.keepReadOnly();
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
    return c.guarded([&] { return c.prepare(st.text, p).spelled; });
}

void PgEngine::begin()
{
    exec(m_main->conn, "BEGIN");
}

void PgEngine::commit()
{
    Result res(PQexec(m_main->conn, "COMMIT"));
    if (PQresultStatus(res.r) != PGRES_COMMAND_OK) {
        rollback();
        fail(m_main->conn, res.r);
    }
}

void PgEngine::rollback()
{
    if (PQtransactionStatus(m_main->conn) != PQTRANS_IDLE)
        Result res(PQexec(m_main->conn, "ROLLBACK"));
}

qint64 PgEngine::execute(const SqlStatement &st)
{
    PgConnection &c = *m_main;
    const Params p(st.args, false);
    const PgConnection::Prepared &prep = c.prepare(st.text, p);
    Result res(PQexecPrepared(c.conn, prep.name.constData(), p.count(), p.values.data(), p.lengths.data(),
                              p.formats.data(), 0));
    check(c.conn, res);
    return QByteArrayView(PQcmdTuples(res.r)).toLongLong();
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
    exec(m_main->conn, sql.toUtf8().constData());
}

QList<SColumn> PgEngine::tableColumns(const QString &table)
{
    const SqlAnswer a = query({QStringLiteral("SELECT a.attname, a.atttypid::int4, a.atttypmod FROM pg_attribute a "
                                              "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 "
                                              "AND NOT a.attisdropped ORDER BY a.attnum"),
                               {table}});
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

