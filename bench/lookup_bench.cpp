// The value list over 100,000 third parties against what the engines need
// for the same queries through their C APIs:
//  - the first screen: the empty opening (" WHERE 1=0") and the opening
//    with every row, as the dialog's query-by-example button runs them,
//    with the first packet of rows read;
//  - one incremental search for a name far down the list: the server's
//    numbered search, then the rows read up to the one found;
//  - one search for a name no row has: the numbered search alone.
// The stack is the work dataset driven by TZSDBQbe, as the dialog drives
// it; the widgets that show the rows are left out.
#include "benchdb.h"
#include "benchutil.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "demodata.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"
#include "registerserver.h"
#include "schema.h"
#include "widgets/tzsdbqbe.h"

#include <QApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThirdParties = 100000;
constexpr int kPacket = 100;  // the dataset's first packet
const QStringList kQuery = {u"SELECT COD_TERC,NOM_TERC,APE_TERC "_qs, u"FROM GN_TERCE"_qs, u"WHERE COD_EMPR = 1"_qs};
const char *kFar = "BUSQUEDA LEJANA";
const QString kFarTyped = u"busqueda lej"_qs;
const QString kMissTyped = u"zzz ninguno"_qs;

struct Database
{
    SConnectionParams params;
    bool pg = false;
};

// A third party as a program would hold it without any framework.
struct Party
{
    double code = 0;
    std::string name;
    std::string surname;
};

std::string listSql()
{
    return kQuery.join(u"\r\n"_qs).toStdString();
}

// --- the stack ----------------------------------------------------------

struct Stack
{
    SDCOMConnection conn;
    SClientDataSet ds{u"CdsTmp"_qs};
    TZSDBQbe qbe;

    explicit Stack(const Database *db)
    {
        conn.Open(db->params);
        ds.SetRemoteServer(&conn);
        ds.SetProviderName(u"DtsPTemporal"_qs);
        ds.SetSQL(kQuery);
        qbe.SetDataset(&ds);
    }
    void firstScreen()
    {
        ds.Close();
        ds.SetSQL(kQuery);
        qbe.Kquery(u" AND 1=0"_qs);
        qbe.Kquery(QString());
    }
};

void stackFirstScreen(benchmark::State &state, const Database *db)
{
    Stack s(db);
    qint64 seen = 0;
    for (auto _ : state) {
        s.firstScreen();
        seen += s.ds.FetchedCount();
    }
    state.counters["rows"] = double(seen) / double(state.iterations());
}

void stackSearch(benchmark::State &state, const Database *db, QString typed)
{
    Stack s(db);
    qint64 at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.firstScreen();
        state.ResumeTiming();
        if (s.ds.Locate(u"NOM_TERC"_qs, {typed}, loCaseInsensitive | loPartialKey))
            at += s.ds.RecNo();
    }
    state.counters["row"] = double(at) / double(state.iterations());
}

// --- the SQLite floor -----------------------------------------------------

Party partyOf(sqlite3_stmt *st)
{
    const auto text = [&](int c) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        return t ? std::string(t) : std::string();
    };
    return Party{sqlite3_column_double(st, 0), text(1), text(2)};
}

struct SqliteFloor
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *empty = nullptr;
    sqlite3_stmt *list = nullptr;
    sqlite3_stmt *search = nullptr;
    std::vector<Party> rows;

    explicit SqliteFloor(const Database *d)
    {
        sqlite3_open_v2(d->params.alias.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const std::string sql = listSql();
        sqlite3_prepare_v3(db, (sql + "\r\n AND 1=0").c_str(), -1, SQLITE_PREPARE_PERSISTENT, &empty, nullptr);
        sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &list, nullptr);
        // LIKE of a plain connection ignores the case of ASCII letters
        const std::string numbered = "SELECT MIN(r.rn) FROM (SELECT ROW_NUMBER() OVER () AS rn, q.* FROM (\n" + sql
                                     + "\n) q) r WHERE r.NOM_TERC LIKE ?1 || '%'";
        sqlite3_prepare_v3(db, numbered.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &search, nullptr);
    }
    ~SqliteFloor()
    {
        sqlite3_finalize(empty);
        sqlite3_finalize(list);
        sqlite3_finalize(search);
        sqlite3_close(db);
    }
    void firstScreen()
    {
        sqlite3_reset(empty);
        while (sqlite3_step(empty) == SQLITE_ROW) {
        }
        sqlite3_reset(list);
        rows.clear();
        while (int(rows.size()) < kPacket && sqlite3_step(list) == SQLITE_ROW)
            rows.push_back(partyOf(list));
    }
    qint64 find(const QByteArray &typed)
    {
        sqlite3_reset(search);
        sqlite3_bind_text(search, 1, typed.constData(), int(typed.size()), SQLITE_TRANSIENT);
        qint64 n = -1;
        if (sqlite3_step(search) == SQLITE_ROW && sqlite3_column_type(search, 0) != SQLITE_NULL)
            n = sqlite3_column_int64(search, 0) - 1;
        while (n >= 0 && qint64(rows.size()) <= n && sqlite3_step(list) == SQLITE_ROW)
            rows.push_back(partyOf(list));
        return n;
    }
};

void sqliteFirstScreen(benchmark::State &state, const Database *db)
{
    SqliteFloor f(db);
    for (auto _ : state)
        f.firstScreen();
}

void sqliteSearch(benchmark::State &state, const Database *db, QString typed)
{
    SqliteFloor f(db);
    const QByteArray t = typed.toUtf8();
    qint64 at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.firstScreen();
        state.ResumeTiming();
        at += f.find(t) + 1;
    }
    state.counters["row"] = double(at) / double(state.iterations());
}

// --- the PostgreSQL floor -------------------------------------------------


void appendParties(PGresult *r, std::vector<Party> &rows)
{
    for (int i = 0; i < PQntuples(r); ++i)
        rows.push_back(Party{std::strtod(PQgetvalue(r, i, 0), nullptr), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2)});
}

struct PgFloor
{
    PGconn *conn;
    std::vector<Party> rows;
    bool open = false;

    explicit PgFloor(const Database *db) : conn(ConnectPg(db->params))
    {
        const std::string sql = listSql();
        PQclear(PQprepare(conn, "empty", (sql + "\r\n AND 1=0").c_str(), 0, nullptr));
        const std::string numbered = "SELECT MIN(r.rn) FROM (SELECT ROW_NUMBER() OVER () AS rn, q.* FROM (\n" + sql
                                     + "\n) q) r WHERE starts_with(lower(r.nom_terc::text), lower($1::text))";
        PQclear(PQprepare(conn, "search", numbered.c_str(), 1, nullptr));
        PQclear(PQexec(conn, "SET max_parallel_workers_per_gather = 0"));
    }
    ~PgFloor()
    {
        close();
        PQfinish(conn);
    }
    void close()
    {
        if (open)
            PQclear(PQexec(conn, "COMMIT"));
        open = false;
    }
    void firstScreen()
    {
        close();
        PQclear(PQexecPrepared(conn, "empty", 0, nullptr, nullptr, nullptr, 0));
        PQclear(PQexec(conn, "BEGIN READ ONLY"));
        open = true;
        PQclear(PQexec(conn, ("DECLARE c NO SCROLL CURSOR FOR " + listSql()).c_str()));
        rows.clear();
        PGresult *r = PQexec(conn, "FETCH FORWARD 100 FROM c");
        appendParties(r, rows);
        PQclear(r);
    }
    qint64 find(const QByteArray &typed)
    {
        const char *values[1] = {typed.constData()};
        PGresult *r = PQexecPrepared(conn, "search", 1, values, nullptr, nullptr, 0);
        const qint64 n = PQgetisnull(r, 0, 0) ? -1 : std::atoll(PQgetvalue(r, 0, 0)) - 1;
        PQclear(r);
        if (n >= qint64(rows.size())) {
            const std::string fetch = "FETCH FORWARD " + std::to_string(n + 1 - qint64(rows.size())) + " FROM c";
            PGresult *more = PQexec(conn, fetch.c_str());
            appendParties(more, rows);
            PQclear(more);
        }
        return n;
    }
};

void pgFirstScreen(benchmark::State &state, const Database *db)
{
    PgFloor f(db);
    for (auto _ : state)
        f.firstScreen();
}

void pgSearch(benchmark::State &state, const Database *db, QString typed)
{
    PgFloor f(db);
    const QByteArray t = typed.toUtf8();
    qint64 at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.firstScreen();
        state.ResumeTiming();
        at += f.find(t) + 1;
    }
    state.counters["row"] = double(at) / double(state.iterations());
}

// --- set-up -----------------------------------------------------------------

Database makeDatabase(const SConnectionParams &params, bool pg)
{
    CreateSchema(params, true);
    DemoOptions options;
    options.thirdParties = kThirdParties;
    FillDemo(params, options);
    // one name no other row has, nine tenths down the codes
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const SqlAnswer codes = engine->query(
        {u"SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 1 ORDER BY COD_TERC"_qs, {}});
    const QVariant far = codes.rows[codes.rows.size() * 9 / 10].value(0);
    engine->execute({u"UPDATE GN_TERCE SET NOM_TERC = %1 WHERE COD_EMPR = 1 AND COD_TERC = %2"_qs.arg(
                         engine->placeholder(1), engine->placeholder(2)),
                     {QString::fromLatin1(kFar), far}});
    return Database{params, pg};
}

void registerCases(const char *engineName, const Database *db, bool pg)
{
    const std::string e = engineName;
    const auto unit = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond); };
    unit(benchmark::RegisterBenchmark(("screen/stack/" + e).c_str(), stackFirstScreen, db));
    unit(benchmark::RegisterBenchmark(("screen/floor/" + e).c_str(), pg ? pgFirstScreen : sqliteFirstScreen, db));
    for (const auto &[name, typed] : {std::pair{"far", kFarTyped}, std::pair{"miss", kMissTyped}}) {
        const std::string n = name;
        unit(benchmark::RegisterBenchmark(("search_" + n + "/stack/" + e).c_str(), stackSearch, db, typed));
        unit(benchmark::RegisterBenchmark(("search_" + n + "/floor/" + e).c_str(), pg ? pgSearch : sqliteSearch, db,
                                          typed));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // the query-by-example button is a widget: an application without a screen
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        QTemporaryDir dir;
        const Database sqlite = makeDatabase(SConnectionParams{u"sqlite"_qs, dir.filePath(u"lookup.db"_qs)}, false);
        registerCases("sqlite", &sqlite, false);

        BenchPgDatabases pgDatabases("cnml");
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            pg = std::make_unique<Database>(makeDatabase(pgDatabases.create(), true));
            registerCases("pg", pg.get(), true);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        for (const char *e : {"sqlite", "pg"}) {
            for (const char *c : {"screen", "search_far", "search_miss"}) {
                const std::string stack = std::string(c) + "/stack/" + e, floor = std::string(c) + "/floor/" + e;
                if (collector.has(stack) && collector.has(floor))
                    lines.ratio(std::string(c) + "_stack_vs_" + e + "_floor", collector.time(stack) / collector.time(floor),
                                3);
            }
            const std::string far = std::string("search_far/stack/") + e;
            if (collector.has(far))
                lines.info(std::string("search_far_row_") + e, collector.counter(far, "row"));
            const std::string screen = std::string("screen/stack/") + e;
            if (collector.has(screen))
                lines.info(std::string("screen_stack_ms_") + e, collector.time(screen) / 1e6);
        }
        pg.reset();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    lines.print();
    return 0;
}
