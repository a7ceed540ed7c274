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
    qint64 at = 0, held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.firstScreen();
        held += s.ds.FetchedCount();
        state.ResumeTiming();
        if (s.ds.Locate(u"NOM_TERC"_qs, {typed}, loCaseInsensitive | loPartialKey))
            at += s.ds.RecNo();
    }
    state.counters["row"] = double(at) / double(state.iterations());
    // the first screen and the rows up to the one found, as the floors count
    state.counters["rows"] = double(held + at) / double(state.iterations());
}

// --- the floors -----------------------------------------------------------
//
// Each engine's floor holds the list's rows as plain structs: the first
// screen read by firstScreen(), and find() reading on to the row found.

Party partyOf(sqlite3_stmt *st)
{
    const auto text = [&](int c) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        return t ? std::string(t) : std::string();
    };
    return Party{sqlite3_column_double(st, 0), text(1), text(2)};
}

class SqliteLookupFloor
{
public:
    explicit SqliteLookupFloor(const Database *d) : m_db(d->params.alias)
    {
        const std::string sql = listSql();
        m_empty = m_db.statement((sql + "\r\n AND 1=0").c_str());
        m_list = m_db.statement(sql.c_str());
        // LIKE of a plain connection ignores the case of ASCII letters
        const std::string numbered = "SELECT MIN(r.rn) FROM (SELECT ROW_NUMBER() OVER () AS rn, q.* FROM (\n" + sql
                                     + "\n) q) r WHERE r.NOM_TERC LIKE ?1 || '%'";
        m_search = m_db.statement(numbered.c_str());
    }
    void firstScreen()
    {
        while (m_db.step(m_empty)) {
        }
        sqlite3_reset(m_empty);
        sqlite3_reset(m_list);
        rows.clear();
        while (int(rows.size()) < kPacket && m_db.step(m_list))
            rows.push_back(partyOf(m_list));
    }
    qint64 find(const QByteArray &typed)
    {
        sqlite3_bind_text(m_search, 1, typed.constData(), int(typed.size()), SQLITE_TRANSIENT);
        qint64 n = -1;
        if (m_db.step(m_search) && sqlite3_column_type(m_search, 0) != SQLITE_NULL)
            n = sqlite3_column_int64(m_search, 0) - 1;
        sqlite3_reset(m_search);
        while (n >= 0 && qint64(rows.size()) <= n && m_db.step(m_list))
            rows.push_back(partyOf(m_list));
        return n;
    }

    std::vector<Party> rows;

private:
    SqliteFloor m_db;
    sqlite3_stmt *m_empty = nullptr;
    sqlite3_stmt *m_list = nullptr;
    sqlite3_stmt *m_search = nullptr;
};

void appendParties(const PgResult &r, std::vector<Party> &rows)
{
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(Party{std::strtod(r.value(i, 0), nullptr), r.value(i, 1), r.value(i, 2)});
}

class PgLookupFloor
{
public:
    explicit PgLookupFloor(const Database *db) : m_conn(db->params)
    {
        const std::string sql = listSql();
        m_conn.prepare("empty", (sql + "\r\n AND 1=0").c_str(), 0);
        const std::string numbered = "SELECT MIN(r.rn) FROM (SELECT ROW_NUMBER() OVER () AS rn, q.* FROM (\n" + sql
                                     + "\n) q) r WHERE starts_with(lower(r.nom_terc::text), lower($1::text))";
        m_conn.prepare("search", numbered.c_str(), 1);
        m_conn.exec("SET max_parallel_workers_per_gather = 0");
    }
    ~PgLookupFloor()
    {
        try {
            close();
        } catch (const Exception &) {
            // the connection goes with the floor
        }
    }
    void firstScreen()
    {
        close();
        m_conn.execPrepared("empty", {});
        m_conn.exec("BEGIN READ ONLY");
        m_open = true;
        m_conn.exec(("DECLARE c NO SCROLL CURSOR FOR " + listSql()).c_str());
        rows.clear();
        appendParties(m_conn.exec("FETCH FORWARD 100 FROM c"), rows);
    }
    qint64 find(const QByteArray &typed)
    {
        const PgResult r = m_conn.execPrepared("search", {typed.constData()});
        const qint64 n = r.rows() == 0 || r.isNull(0, 0) ? -1 : std::atoll(r.value(0, 0)) - 1;
        if (n >= qint64(rows.size())) {
            const std::string fetch = "FETCH FORWARD " + std::to_string(n + 1 - qint64(rows.size())) + " FROM c";
            appendParties(m_conn.exec(fetch.c_str()), rows);
        }
        return n;
    }

    std::vector<Party> rows;

private:
    void close()
    {
        if (m_open)
            m_conn.exec("COMMIT");
        m_open = false;
    }

    PgFloorConnection m_conn;
    bool m_open = false;
};

template<class Floor>
void floorFirstScreen(benchmark::State &state, const Database *db)
{
    Floor f(db);
    qint64 seen = 0;
    for (auto _ : state) {
        f.firstScreen();
        seen += qint64(f.rows.size());
    }
    state.counters["rows"] = double(seen) / double(state.iterations());
}

template<class Floor>
void floorSearch(benchmark::State &state, const Database *db, QString typed)
{
    Floor f(db);
    const QByteArray t = typed.toUtf8();
    qint64 at = 0, held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.firstScreen();
        held += qint64(f.rows.size());
        state.ResumeTiming();
        at += f.find(t) + 1;
    }
    state.counters["row"] = double(at) / double(state.iterations());
    state.counters["rows"] = double(held + at) / double(state.iterations());
}

// --- set-up -----------------------------------------------------------------

Database makeDatabase(const SConnectionParams &params)
{
    FillThirdParties(params, kThirdParties);
    NameFarThirdParty(*Engine::open(params, Engine::Mode::Maintain), QString::fromLatin1(kFar));
    return Database{params};
}

template<class Floor>
void registerCases(const char *engineName, const Database *db)
{
    const std::string e = engineName;
    const auto unit = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond); };
    unit(benchutil::Register("screen/stack/" + e, stackFirstScreen, db));
    unit(benchutil::Register("screen/floor/" + e, floorFirstScreen<Floor>, db));
    for (const auto &[name, typed] : {std::pair{"far", kFarTyped}, std::pair{"miss", kMissTyped}}) {
        const std::string n = name;
        unit(benchutil::Register("search_" + n + "/stack/" + e, stackSearch, db, typed));
        unit(benchutil::Register("search_" + n + "/floor/" + e, floorSearch<Floor>, db, typed));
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
        const Database sqlite = makeDatabase(SConnectionParams{u"sqlite"_qs, dir.filePath(u"lookup.db"_qs)});
        registerCases<SqliteLookupFloor>("sqlite", &sqlite);

        BenchPgDatabases pgDatabases("cnml");
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            pg = std::make_unique<Database>(makeDatabase(pgDatabases.create()));
            registerCases<PgLookupFloor>("pg", pg.get());
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        for (const char *e : {"sqlite", "pg"}) {
            for (const char *c : {"screen", "search_far", "search_miss"}) {
                const std::string stack = std::string(c) + "/stack/" + e, floor = std::string(c) + "/floor/" + e;
                lines.floorRatio(collector, std::string(c) + "_stack_vs_" + e + "_floor", stack, floor, 3);
            }
            const std::string far = std::string("search_far/stack/") + e;
            if (collector.has(far))
                lines.info(std::string("search_far_row_") + e, collector.counter(far, "row"));
            const std::string screen = std::string("screen/stack/") + e;
            if (collector.has(screen))
                lines.info(std::string("screen_stack_ms_") + e, collector.time(screen) / 1e6);
        }
        pg.reset();
        return lines.finish(collector);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
