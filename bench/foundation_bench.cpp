// The foundation's costs against what the engines themselves need:
//  - a ReConsultar point lookup of one employee's names through the whole
//    stack (dataset, connection, server) against the same select through
//    the engine's C API with a reused prepared statement;
//  - the open of 100,000 header rows read to the end against the same
//    select through the C API into plain structs, in time and in memory.
#include "benchdb.h"
#include "benchutil.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "demodata.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"
#include "registerserver.h"
#include "schema.h"
#include "db/dtmgnlibre.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int kEmployees = 10000;
constexpr int kHeaders = 100000;

const QStringList kLookupSql = {u"SELECT NOM_EMPL, APE_EMPL,COD_INTE "_qs, u"FROM BI_EMPLE"_qs,
                                u"WHERE COD_EMPR= :PSMCOD_EMPR AND"_qs, u"COD_EMPL= :PFLCOD_EMPL"_qs};
const char *kLookupSqlite = "SELECT NOM_EMPL, APE_EMPL,COD_INTE FROM BI_EMPLE WHERE COD_EMPR= ?1 AND COD_EMPL= ?2";
const char *kLookupPg = "SELECT NOM_EMPL, APE_EMPL,COD_INTE FROM BI_EMPLE WHERE COD_EMPR= $1 AND COD_EMPL= $2";

// A header as a program would hold it without any framework.
struct PlainHeader
{
    std::string actUsua;
    double actHora = 0;
    std::string actEsta;
    short codEmpr = 0;
    double codEmpl = 0;
    std::string nroCont;
    std::string codMdej;
    double fecDeja = 0;
    bool fecDejaNull = true;
    int casCont = 0;
    std::string adjGuid;
};

struct Database
{
    SConnectionParams params;
    QList<double> employees;  // codes of company 1, for the lookups
};

QList<double> employeeCodes(SDCOMConnection &conn)
{
    SClientDataSet ds(u"QryCodes"_qs);
    ds.SetRemoteServer(&conn);
    ds.SetProviderName(u"DtsPTemporal"_qs);
    ds.SetSQL({u"SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1"_qs});
    ds.Open();
    QList<double> codes;
    for (; !ds.Eof(); ds.Next())
        codes.append(ds.FieldByName(u"COD_EMPL"_qs)->AsFloat());
    return codes;
}

std::unique_ptr<SClientDataSet> lookupDataSet(SDCOMConnection &conn)
{
    auto ds = std::make_unique<SClientDataSet>(u"QryBiEmple"_qs);
    ds->SetRemoteServer(&conn);
    ds->SetProviderName(u"DtsPBiEmple"_qs);
    ds->SetSQL(kLookupSql);
    ds->Params()->Add(u"PSMCOD_EMPR"_qs, ftSmallint);
    ds->Params()->Add(u"PFLCOD_EMPL"_qs, ftFloat);
    ds->AddField(u"QryBiEmpleNOM_EMPL"_qs, {u"NOM_EMPL"_qs, ftString, 40});
    ds->AddField(u"QryBiEmpleAPE_EMPL"_qs, {u"APE_EMPL"_qs, ftString, 40});
    ds->AddField(u"QryBiEmpleCOD_INTE"_qs, {u"COD_INTE"_qs, ftString, 20});
    return ds;
}

std::unique_ptr<SClientDataSet> headerDataSet(SDCOMConnection &conn)
{
    auto ds = std::make_unique<SClientDataSet>(u"QryNmPrdef"_qs);
    ds->SetRemoteServer(&conn);
    ds->SetProviderName(u"DtsPNmPrdef"_qs);
    ds->SetSMainTable(u"NM_PRDEF"_qs);
    ds->SetSQL({u"select * from nm_prdef"_qs});
    const auto add = [&](const char *name, TFieldType type, int size) {
        const QString n = QString::fromLatin1(name);
        ds->AddField(u"QryNmPrdef"_qs + n, {n, type, size, true});
    };
    add("ACT_USUA", ftString, 8);
    add("ACT_HORA", ftDateTime, 0);
    add("ACT_ESTA", ftString, 1);
    add("COD_EMPR", ftSmallint, 0);
    add("COD_EMPL", ftFloat, 0);
    add("NRO_CONT", ftFixedChar, 12);
    add("COD_MDEJ", ftFixedChar, 5);
    add("FEC_DEJA", ftDateTime, 0);
    return ds;
}

// --- the stack --------------------------------------------------------

void stackLookup(benchmark::State &state, const Database *db)
{
    SDCOMConnection conn;
    conn.Open(db->params);
    auto ds = lookupDataSet(conn);
    qsizetype i = 0;
    qint64 names = 0;
    for (auto _ : state) {
        TDtmGnLibre::ReConsultar(ds.get(), {1, db->employees[i++ % db->employees.size()]});
        names += ds->FieldByName(u"NOM_EMPL"_qs)->AsString().size() + ds->FieldByName(u"APE_EMPL"_qs)->AsString().size();
    }
    benchmark::DoNotOptimize(names);
}

void stackOpenHeaders(benchmark::State &state, const Database *db)
{
    SDCOMConnection conn;
    conn.Open(db->params);
    auto ds = headerDataSet(conn);
    qint64 rows = 0;
    for (auto _ : state) {
        ds->Open();
        SField *empl = ds->FieldByName(u"COD_EMPL"_qs);
        for (; !ds->Eof(); ds->Next())
            rows += empl->AsFloat() > 0;
        ds->Close();
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// --- the floors -------------------------------------------------------

sqlite3 *openSqlite(const Database *db)
{
    sqlite3 *handle = nullptr;
    sqlite3_open_v2(db->params.alias.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    return handle;
}

QString columnText(sqlite3_stmt *st, int c)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(st, c)) : QString();
}

void sqliteLookup(benchmark::State &state, const Database *db)
{
    sqlite3 *handle = openSqlite(db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v3(handle, kLookupSqlite, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    qsizetype i = 0;
    qint64 names = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_double(st, 2, db->employees[i++ % db->employees.size()]);
        while (sqlite3_step(st) == SQLITE_ROW)
            names += columnText(st, 0).size() + columnText(st, 1).size() + columnText(st, 2).size();
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(names);
    sqlite3_finalize(st);
    sqlite3_close(handle);
}

std::vector<PlainHeader> sqliteHeaders(sqlite3 *handle)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(handle, "select * from nm_prdef", -1, &st, nullptr);
    std::vector<PlainHeader> rows;
    const auto text = [&](int c) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        return t ? std::string(t) : std::string();
    };
    // Date-times are stored as text; a reader turns them into a number.
    const auto julian = [&](int c) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        double sec = 0;
        if (!t || std::sscanf(t, "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) < 3)
            return 0.0;
        return ((y * 372.0 + mo * 31.0 + d) * 24.0 + h) * 3600.0 + mi * 60.0 + sec;
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        PlainHeader h;
        h.actUsua = text(0);
        h.actHora = julian(1);
        h.actEsta = text(2);
        h.codEmpr = short(sqlite3_column_int(st, 3));
        h.codEmpl = sqlite3_column_double(st, 4);
        h.nroCont = text(5);
        h.codMdej = text(6);
        h.fecDejaNull = sqlite3_column_type(st, 7) == SQLITE_NULL;
        h.fecDeja = julian(7);
        h.casCont = sqlite3_column_int(st, 8);
        h.adjGuid = text(9);
        rows.push_back(std::move(h));
    }
    sqlite3_finalize(st);
    return rows;
}

void sqliteOpenHeaders(benchmark::State &state, const Database *db)
{
    sqlite3 *handle = openSqlite(db);
    size_t rows = 0;
    for (auto _ : state)
        rows += sqliteHeaders(handle).size();
    state.counters["rows"] = double(rows) / double(state.iterations());
    sqlite3_close(handle);
}


void pgLookup(benchmark::State &state, const Database *db)
{
    PGconn *conn = ConnectPg(db->params);
    PQclear(PQprepare(conn, "lookup", kLookupPg, 2, nullptr));
    qsizetype i = 0;
    qint64 names = 0;
    for (auto _ : state) {
        const QByteArray code = QByteArray::number(db->employees[i++ % db->employees.size()], 'g', 17);
        const char *values[2] = {"1", code.constData()};
        PGresult *r = PQexecPrepared(conn, "lookup", 2, values, nullptr, nullptr, 0);
        for (int row = 0; row < PQntuples(r); ++row)
            for (int c = 0; c < 3; ++c)
                names += QString::fromUtf8(PQgetvalue(r, row, c), PQgetlength(r, row, c)).size();
        PQclear(r);
    }
    benchmark::DoNotOptimize(names);
    PQfinish(conn);
}

void pgOpenHeaders(benchmark::State &state, const Database *db)
{
    PGconn *conn = ConnectPg(db->params);
    size_t rows = 0;
    for (auto _ : state) {
        PGresult *r = PQexec(conn, "select * from nm_prdef");
        std::vector<PlainHeader> plain;
        const auto text = [&](int row, int c) { return std::string(PQgetvalue(r, row, c), PQgetlength(r, row, c)); };
        for (int row = 0; row < PQntuples(r); ++row) {
            PlainHeader h;
            h.actUsua = text(row, 0);
            h.actHora = std::strtod(PQgetvalue(r, row, 1), nullptr);
            h.actEsta = text(row, 2);
            h.codEmpr = short(std::atoi(PQgetvalue(r, row, 3)));
            h.codEmpl = std::strtod(PQgetvalue(r, row, 4), nullptr);
            h.nroCont = text(row, 5);
            h.codMdej = text(row, 6);
            h.fecDejaNull = PQgetisnull(r, row, 7);
            h.casCont = std::atoi(PQgetvalue(r, row, 8));
            h.adjGuid = text(row, 9);
            plain.push_back(std::move(h));
        }
        rows += plain.size();
        PQclear(r);
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
    PQfinish(conn);
}

// --- set-up -----------------------------------------------------------

Database makeDatabase(const SConnectionParams &params)
{
    CreateSchema(params, true);
    DemoOptions options = DemoOptions::ofSize(kEmployees);
    options.headers = kHeaders;
    FillDemo(params, options);
    Database db{params, {}};
    SDCOMConnection conn;
    conn.Open(params);
    db.employees = employeeCodes(conn);
    return db;
}

// Heap kept by the dataset holding every header, against the plain structs.
double memoryRatio(const Database &db)
{
    SDCOMConnection conn;
    conn.Open(db.params);
    auto ds = headerDataSet(conn);
    const size_t before = benchutil::heapInUse();
    ds->Open();
    ds->RecordCount();
    const size_t held = benchutil::heapInUse() - before;
    ds->Close();

    sqlite3 *handle = openSqlite(&db);
    const size_t plainBefore = benchutil::heapInUse();
    std::vector<PlainHeader> plain = sqliteHeaders(handle);
    const size_t plainHeld = benchutil::heapInUse() - plainBefore;
    sqlite3_close(handle);
    std::printf("memory: dataset %zu bytes, plain structs %zu bytes for %zu rows\n", held, plainHeld, plain.size());
    return double(held) / double(plainHeld);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        QTemporaryDir dir;
        const Database sqlite = makeDatabase(SConnectionParams{u"sqlite"_qs, dir.filePath(u"bench.db"_qs)});
        benchmark::RegisterBenchmark("lookup/stack/sqlite", stackLookup, &sqlite);
        benchmark::RegisterBenchmark("lookup/floor/sqlite", sqliteLookup, &sqlite);
        benchmark::RegisterBenchmark("open100k/stack/sqlite", stackOpenHeaders, &sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark("open100k/floor/sqlite", sqliteOpenHeaders, &sqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

        // PostgreSQL when a server is given: a database of its own, dropped after.
        BenchPgDatabases pgDatabases("cnmb");
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            pg = std::make_unique<Database>(makeDatabase(pgDatabases.create()));
            benchmark::RegisterBenchmark("lookup/stack/pg", stackLookup, pg.get());
            benchmark::RegisterBenchmark("lookup/floor/pg", pgLookup, pg.get());
            benchmark::RegisterBenchmark("open100k/stack/pg", stackOpenHeaders, pg.get())->Unit(benchmark::kMillisecond)->Iterations(3);
            benchmark::RegisterBenchmark("open100k/floor/pg", pgOpenHeaders, pg.get())->Unit(benchmark::kMillisecond)->Iterations(3);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        const auto pair = [&](const std::string &name, const std::string &a, const std::string &b, double target) {
            if (collector.has(a) && collector.has(b))
                lines.ratio(name, collector.time(a) / collector.time(b), target);
        };
        pair("lookup_stack_vs_sqlite_floor", "lookup/stack/sqlite", "lookup/floor/sqlite", 4);
        pair("lookup_stack_vs_pg_floor", "lookup/stack/pg", "lookup/floor/pg", 2);
        pair("open100k_stack_vs_sqlite_floor", "open100k/stack/sqlite/iterations:5", "open100k/floor/sqlite/iterations:5", 5);
        pair("open100k_stack_vs_pg_floor", "open100k/stack/pg/iterations:3", "open100k/floor/pg/iterations:3", 5);
        lines.ratio("open100k_memory_vs_plain_structs", memoryRatio(sqlite), 5);
        if (collector.has("lookup/floor/sqlite"))
            lines.info("lookup_floor_sqlite_us", collector.time("lookup/floor/sqlite") / 1000);
        if (collector.has("lookup/floor/pg"))
            lines.info("lookup_floor_pg_us", collector.time("lookup/floor/pg") / 1000);
        pg.reset();
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    lines.print();
    return 0;
}
