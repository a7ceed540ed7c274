// The value list's "contiene" search over 100,000 third parties against the
// same query with a LIKE (SQLite, whose plain LIKE ignores the case of ASCII
// letters) or an ILIKE (PostgreSQL) through the engines' C APIs:
//  - a name far down the list, which only one row has: the whole list is
//    read on the server to find it;
//  - a name many rows have: the first packet of them.
// The stack is the work dataset asked again with the condition the dialog
// sets when the clerk pauses, through its query-by-example button; the
// widgets that show the rows are left out. One name in nine carries an
// accent, so the module folds accented texts as well as plain ones; the
// names searched for carry none, so both sides find the same rows.
#include "benchdb.h"
#include "benchutil.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "demodata.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "registerserver.h"
#include "schema.h"
#include "widgets/tzsdbqbe.h"

#include <QApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

constexpr int kThirdParties = 100000;
constexpr int kPacket = 100;  // the dataset's first packet
const QStringList kQuery = {u"SELECT COD_TERC,NOM_TERC,APE_TERC "_qs, u"FROM GN_TERCE"_qs, u"WHERE COD_EMPR = 1"_qs};
const QString kPart = u"contiene"_qs;
const char *kFar = "BUSQUEDA LEJANA";
const QString kFarTyped = u"queda lej"_qs;
const QString kManyTyped = u"maria"_qs;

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

// The typed text as the floors' LIKE pattern; the texts searched for hold
// no wildcard of their own.
QByteArray likePattern(const QString &typed)
{
    return '%' + typed.toUtf8() + '%';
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
        qbe.Kquery(QString());
    }
};

void stackSearch(benchmark::State &state, const Database *db, QString typed)
{
    Stack s(db);
    const SExpr condition{SExpr::Contains, {}, {}, {SExpr::column(u"NOM_TERC"_qs), SExpr::literal(typed)}};
    qint64 held = 0;
    for (auto _ : state) {
        s.qbe.AplicarParte(kPart, condition);
        held += s.ds.FetchedCount();
    }
    state.counters["rows"] = double(held) / double(state.iterations());
}

// --- the floors -----------------------------------------------------------
//
// Each engine's floor runs the list's query with the LIKE added and holds
// the first packet of its rows as plain structs.

Party partyOf(sqlite3_stmt *st)
{
    const auto text = [&](int c) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        return t ? std::string(t) : std::string();
    };
    return Party{sqlite3_column_double(st, 0), text(1), text(2)};
}

class SqliteContainsFloor
{
public:
    explicit SqliteContainsFloor(const Database *d) : m_db(d->params.alias)
    {
        m_search = m_db.statement((listSql() + "\r\n AND NOM_TERC LIKE ?1").c_str());
    }
    void search(const QByteArray &pattern)
    {
        sqlite3_bind_text(m_search, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        rows.clear();
        while (int(rows.size()) < kPacket && m_db.step(m_search))
            rows.push_back(partyOf(m_search));
        sqlite3_reset(m_search);
    }

    std::vector<Party> rows;

private:
    SqliteFloor m_db;
    sqlite3_stmt *m_search = nullptr;
};

void appendParties(const PgResult &r, std::vector<Party> &rows)
{
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back(Party{std::strtod(r.value(i, 0), nullptr), r.value(i, 1), r.value(i, 2)});
}

class PgContainsFloor
{
public:
    explicit PgContainsFloor(const Database *db) : m_conn(db->params)
    {
        m_declare = "DECLARE c NO SCROLL CURSOR FOR " + listSql() + "\r\n AND NOM_TERC ILIKE $1";
        m_conn.exec("SET max_parallel_workers_per_gather = 0");
    }
    ~PgContainsFloor()
    {
        try {
            close();
        } catch (const Exception &) {
            // the connection goes with the floor
        }
    }
    void search(const QByteArray &pattern)
    {
        close();
        m_conn.exec("BEGIN READ ONLY");
        m_open = true;
        m_conn.execParams(m_declare.c_str(), {pattern.constData()});
        rows.clear();
        appendParties(m_conn.exec("FETCH FORWARD 100 FROM c"), rows);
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
    std::string m_declare;
    bool m_open = false;
};

template<class Floor>
void floorSearch(benchmark::State &state, const Database *db, QString typed)
{
    Floor f(db);
    const QByteArray pattern = likePattern(typed);
    qint64 held = 0;
    for (auto _ : state) {
        f.search(pattern);
        held += qint64(f.rows.size());
    }
    state.counters["rows"] = double(held) / double(state.iterations());
}

// --- set-up -----------------------------------------------------------------

Database makeDatabase(const SConnectionParams &params)
{
    FillThirdParties(params, kThirdParties);
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const auto ph = [&](int n) { return engine->placeholder(n); };
    // accents on names no search here looks for
    engine->execute(
        {u"UPDATE GN_TERCE SET NOM_TERC = REPLACE(REPLACE(NOM_TERC, %1, %2), %3, %4) WHERE COD_EMPR = 1"_qs.arg(
             ph(1), ph(2), ph(3), ph(4)),
         {u"JOSE"_qs, u"JOSÉ"_qs, u"ANDRES"_qs, u"ANDRÉS"_qs}});
    NameFarThirdParty(*engine, QString::fromLatin1(kFar));
    return Database{params};
}

template<class Floor>
void registerCases(const char *engineName, const Database *db)
{
    const std::string e = engineName;
    const auto unit = [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond); };
    for (const auto &[name, typed] : {std::pair{"far", kFarTyped}, std::pair{"many", kManyTyped}}) {
        const std::string n = name;
        unit(benchutil::Register("contains_" + n + "/stack/" + e, stackSearch, db, typed));
        unit(benchutil::Register("contains_" + n + "/floor/" + e, floorSearch<Floor>, db, typed));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // the query-by-example button is a widget: an application without a screen
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchutil::InitializeInterleaved(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        QTemporaryDir dir;
        const Database sqlite = makeDatabase(SConnectionParams{u"sqlite"_qs, dir.filePath(u"contains.db"_qs)});
        registerCases<SqliteContainsFloor>("sqlite", &sqlite);

        BenchPgDatabases pgDatabases("cnmc");
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            pg = std::make_unique<Database>(makeDatabase(pgDatabases.create()));
            registerCases<PgContainsFloor>("pg", pg.get());
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        for (const char *e : {"sqlite", "pg"}) {
            const std::string engine = e;
            lines.floorRatio(collector, "contains_100k_vs_like_floor_" + engine, "contains_far/stack/" + engine,
                             "contains_far/floor/" + engine, 3);
            lines.floorRatio(collector, "contains_first_packet_vs_like_floor_" + engine,
                             "contains_many/stack/" + engine, "contains_many/floor/" + engine, 3);
            const std::string far = "contains_far/stack/" + engine;
            if (collector.has(far))
                lines.info("contains_100k_stack_ms_" + engine, collector.time(far) / 1e6);
        }
        pg.reset();
        return lines.finish(collector);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
