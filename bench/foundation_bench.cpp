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
#include <type_traits>
#include <unistd.h>

namespace {

// Builds a demo database for each engine, then times two jobs, a lookup by employee code and a
// full read of the header table, once through the dataset stack and once through a floor class.
// Each registered case holds only a pointer to its Database, so the databases are filled first and
// must stay alive until the benchmarks have run. The collector then hands back times by case name,
// and the ratios are made from those names. The memory comparison runs last and on SQLite alone.
// Both sides set a "rows" counter, the average per iteration, which shows whether they did the
// same work.
constexpr int kEmployees = 10000;
constexpr int kHeaders = 100000;

// The three lookup texts must keep the same columns and the same two conditions, or the ratio
// would compare different work. Only the parameter style differs: named here, numbered for the two
// C APIs.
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

// Reads the codes back through the stack itself, so conn must already be open. The list keeps the
// order in which the server returned the rows.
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

// The dataset is given a pointer to conn, not a connection of its own. Callers declare conn first,
// so that it is destroyed after the dataset.
std::unique_ptr<SClientDataSet> lookupDataSet(SDCOMConnection &conn)
{
    auto ds = std::make_unique<SClientDataSet>(u"QryBiEmple"_qs);
    ds->SetRemoteServer(&conn);
    ds->SetProviderName(u"DtsPBiEmple"_qs);
    ds->SetSQL(kLookupSql);
    // ReConsultar gets its values as a bare list without names, company first and code second, so
    // the parameters are added in that same order.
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
    // Builds both names of a field from the column: "ACT_USUA" becomes the field
    // QryNmPrdefACT_USUA over the column ACT_USUA.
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
    // Connecting and building the dataset happen before the loop, so only the repeated query and
    // the reading of its result are timed.
    SDCOMConnection conn;
    conn.Open(db->params);
    auto ds = lookupDataSet(conn);
    qsizetype i = 0;
    qint64 names = 0, rows = 0;
    for (auto _ : state) {
        // The codes are taken in turn and start over at the end: with 3 employees the fifth pass
        // has i = 4 and takes index 1. The list must not be empty, since its size is the divisor.
        TDtmGnLibre::ReConsultar(ds.get(), {1, db->employees[i++ % db->employees.size()]});
        names += ds->FieldByName(u"NOM_EMPL"_qs)->AsString().size()
                 + ds->FieldByName(u"APE_EMPL"_qs)->AsString().size();
        rows += ds->RecordCount();
    }
    // Without this the sum of the lengths would have no reader, and the compiler could drop the
    // work that produces it.
    benchmark::DoNotOptimize(names);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// Closing inside the loop makes each pass pay for a complete open and read, instead of finding the
// dataset already open.
void stackOpenHeaders(benchmark::State &state, const Database *db)
{
    SDCOMConnection conn;
    conn.Open(db->params);
    auto ds = headerDataSet(conn);
    qint64 rows = 0;
    for (auto _ : state) {
        ds->Open();
        // The field is looked up once per open, not once per row, so the loop below measures
        // moving through rows and reading a value rather than 100,000 searches by name.
        SField *empl = ds->FieldByName(u"COD_EMPL"_qs);
        for (; !ds->Eof(); ds->Next())
            rows += empl->AsFloat() > 0;
        ds->Close();
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// --- the floors -------------------------------------------------------
//
// Each engine's floor answers the same two questions: one employee's names,
// and every header as plain structs.

QString columnText(sqlite3_stmt *st, int c)
{
    // The text pointer is null for an SQL NULL, which becomes a null QString. The text is asked
    // for before the byte count, because the count then belongs to the UTF-8 form just produced.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(st, c)) : QString();
}

class SqliteFoundationFloor
{
public:
    explicit SqliteFoundationFloor(const Database *db) : m_db(db->params.alias), m_lookup(m_db.statement(kLookupSqlite))
    {}

    // The names' length; rows counts the rows found.
    qint64 lookup(double code, qint64 &rows)
    {
        // SQLite numbers parameters from 1 but result columns from 0. The company is fixed at 1,
        // the one the employee codes were read for.
        sqlite3_bind_int(m_lookup, 1, 1);
        sqlite3_bind_double(m_lookup, 2, code);
        qint64 names = 0;
        for (; m_db.step(m_lookup); ++rows)
            names += columnText(m_lookup, 0).size() + columnText(m_lookup, 1).size() + columnText(m_lookup, 2).size();
        // A statement that has been stepped refuses new bindings until it is reset, so without
        // this the next lookup could not set its code.
        sqlite3_reset(m_lookup);
        return names;
    }

    // Copies the whole table into memory the caller owns; nothing in the result points back into
    // SQLite.
    std::vector<PlainHeader> headers()
    {
        sqlite3_stmt *st = m_db.statement("select * from nm_prdef");
        std::vector<PlainHeader> rows;
        // The pointer SQLite returns is good only until the next step, hence the copy. A NULL
        // becomes an empty string.
        const auto text = [&](int c) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            return t ? std::string(t) : std::string();
        };
        // Date-times are stored as text; a reader turns them into a number.
        const auto julian = [&](int c) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            int y = 0, mo = 0, d = 0, h = 0, mi = 0;
            double sec = 0;
            // Three parsed numbers are enough, so a date without a time counts as midnight. NULL
            // or unreadable text gives 0.
            if (!t || std::sscanf(t, "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) < 3)
                return 0.0;
            // Counts every month as 31 days and every year as 372, which keeps dates in order
            // without calendar arithmetic. For 2024-01-02 the day number is 2024 * 372 + 31 + 2 =
            // 752961, then turned into seconds. The result is not a real Julian date and suits
            // only this measurement.
            return ((y * 372.0 + mo * 31.0 + d) * 24.0 + h) * 3600.0 + mi * 60.0 + sec;
        };
        while (m_db.step(st)) {
            PlainHeader h;
            h.actUsua = text(0);
            h.actHora = julian(1);
            h.actEsta = text(2);
            h.codEmpr = short(sqlite3_column_int(st, 3));
            h.codEmpl = sqlite3_column_double(st, 4);
            h.nroCont = text(5);
            h.codMdej = text(6);
            // The type has to be asked for before julian(7) reads the column as text, because
            // SQLite leaves it undefined after a conversion. The flag also tells a NULL from the 0
            // that julian returns for it.
            h.fecDejaNull = sqlite3_column_type(st, 7) == SQLITE_NULL;
            h.fecDeja = julian(7);
            h.casCont = sqlite3_column_int(st, 8);
            h.adjGuid = text(9);
            rows.push_back(std::move(h));
        }
        // Ends the read, so the statement no longer holds the table and can run again.
        sqlite3_reset(st);
        return rows;
    }

private:
    // Must stay declared before m_lookup: members are initialised in this order, and the statement
    // is prepared on this connection.
    SqliteFloor m_db;
    sqlite3_stmt *m_lookup;
};

// Prepares the lookup once on its own connection, so each call sends only the statement's name and
// the two values.
class PgFoundationFloor
{
public:
    explicit PgFoundationFloor(const Database *db) : m_conn(db->params) { m_conn.prepare("lookup", kLookupPg, 2); }

    qint64 lookup(double code, qint64 &rows)
    {
        // Parameters travel as text, and 17 significant digits bring any double back unchanged.
        // The bytes stay in a local because only their pointer is passed on.
        const QByteArray c = QByteArray::number(code, 'g', 17);
        const PgResult r = m_conn.execPrepared("lookup", {"1", c.constData()});
        qint64 names = 0;
        for (int row = 0; row < r.rows(); ++row)
            for (int col = 0; col < 3; ++col)
                names += QString::fromUtf8(r.value(row, col), r.length(row, col)).size();
        rows += r.rows();
        return names;
    }

    std::vector<PlainHeader> headers()
    {
        const PgResult r = m_conn.exec("select * from nm_prdef");
        std::vector<PlainHeader> plain;
        const auto text = [&](int row, int c) { return std::string(r.value(row, c), r.length(row, c)); };
        for (int row = 0; row < r.rows(); ++row) {
            PlainHeader h;
            h.actUsua = text(row, 0);
            h.actHora = std::strtod(r.value(row, 1), nullptr);
            h.actEsta = text(row, 2);
            h.codEmpr = short(std::atoi(r.value(row, 3)));
            h.codEmpl = std::strtod(r.value(row, 4), nullptr);
            h.nroCont = text(row, 5);
            h.codMdej = text(row, 6);
            // libpq returns an empty string for a NULL, so the text alone could not tell the two
            // apart.
            h.fecDejaNull = r.isNull(row, 7);
            h.casCont = std::atoi(r.value(row, 8));
            h.adjGuid = text(row, 9);
            plain.push_back(std::move(h));
        }
        return plain;
    }

private:
    PgFloorConnection m_conn;
};

// Floor needs a constructor taking the Database pointer and a lookup that adds to rows. The codes
// are taken in the same order as in stackLookup, so both sides ask for the same employees.
template<class Floor>
void floorLookup(benchmark::State &state, const Database *db)
{
    Floor floor(db);
    qsizetype i = 0;
    qint64 names = 0, rows = 0;
    for (auto _ : state)
        names += floor.lookup(db->employees[i++ % db->employees.size()], rows);
    benchmark::DoNotOptimize(names);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// The vector is a temporary that dies within each pass, so the time covers freeing the structs as
// well as filling them.
template<class Floor>
void floorOpenHeaders(benchmark::State &state, const Database *db)
{
    Floor floor(db);
    size_t rows = 0;
    for (auto _ : state)
        rows += floor.headers().size();
    state.counters["rows"] = double(rows) / double(state.iterations());
}
// --- set-up -----------------------------------------------------------

Database makeDatabase(const SConnectionParams &params)
{
    // The tables must exist before FillDemo writes to them, and the codes can be read only after
    // that.
    CreateSchema(params, true);
    DemoOptions options = DemoOptions::ofSize(kEmployees);
    options.headers = kHeaders;
    FillDemo(params, options);
    Database db{params, {}};
    SDCOMConnection conn;
    conn.Open(params);
    // Taking the codes from the filled table, instead of assuming a numbering, makes every lookup
    // ask for an employee that exists.
    db.employees = employeeCodes(conn);
    return db;
}

// Heap kept by the dataset holding every header, against the plain structs.
double memoryRatio(const Database &db)
{
    SDCOMConnection conn;
    conn.Open(db.params);
    auto ds = headerDataSet(conn);
    // Read after the connection and the dataset object exist, so their own memory stays out of the
    // difference.
    const size_t before = benchutil::heapInUse();
    ds->Open();
    const size_t rows = size_t(ds->RecordCount());
    // Has to be taken before Close, while the dataset still holds its rows.
    const size_t held = benchutil::heapInUse() - before;
    ds->Close();

    // Made before the second reading for the same reason: the SQLite connection must not count as
    // memory of the structs.
    SqliteFoundationFloor floor(&db);
    const size_t plainBefore = benchutil::heapInUse();
    std::vector<PlainHeader> plain = floor.headers();
    const size_t plainHeld = benchutil::heapInUse() - plainBefore;
    std::printf("memory: dataset %zu bytes for %zu rows, plain structs %zu bytes for %zu rows\n", held, rows, plainHeld,
                plain.size());
    // With fewer structs than dataset rows, say 90,000 against 100,000, the ratio would compare
    // unequal loads, and with none it would have no useful divisor. The figures are printed first,
    // so they can be seen even when this throws.
    if (plain.empty() || plain.size() < rows)
        throw EServerError(
            QStringLiteral("the plain structs hold %1 rows, the dataset %2").arg(plain.size()).arg(rows));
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
        // The floor argument carries only a type: std::type_identity lets the lambda deduce the
        // class without building one, which would open a connection.
        const auto registerEngine = [](const std::string &e, const Database *db, auto floor, int openIterations) {
            using Floor = typename decltype(floor)::type;
            benchutil::Register("lookup/stack/" + e, stackLookup, db);
            benchutil::Register("lookup/floor/" + e, floorLookup<Floor>, db);
            benchutil::Register("open100k/stack/" + e, stackOpenHeaders, db)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(openIterations);
            benchutil::Register("open100k/floor/" + e, floorOpenHeaders<Floor>, db)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(openIterations);
        };
        registerEngine("sqlite", &sqlite, std::type_identity<SqliteFoundationFloor>(), 5);

        // PostgreSQL when a server is given: a database of its own, dropped after.
        BenchPgDatabases pgDatabases("cnmb");
        // Stays null without a server. It is declared outside the if because the registered cases
        // keep the raw pointer until the benchmarks run.
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            pg = std::make_unique<Database>(makeDatabase(pgDatabases.create()));
            registerEngine("pg", pg.get(), std::type_identity<PgFoundationFloor>(), 3);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        const auto pair = [&](const std::string &name, const std::string &a, const std::string &b, double target) {
            lines.floorRatio(collector, name, a, b, target);
        };
        pair("lookup_stack_vs_sqlite_floor", "lookup/stack/sqlite", "lookup/floor/sqlite", 4);
        pair("lookup_stack_vs_pg_floor", "lookup/stack/pg", "lookup/floor/pg", 2);
        // A fixed iteration count becomes part of the reported name, so these names must change
        // together with the 5 and 3 given to registerEngine.
        pair("open100k_stack_vs_sqlite_floor", "open100k/stack/sqlite/iterations:5",
             "open100k/floor/sqlite/iterations:5", 5);
        pair("open100k_stack_vs_pg_floor", "open100k/stack/pg/iterations:3", "open100k/floor/pg/iterations:3", 5);
        lines.ratio("open100k_memory_vs_plain_structs", memoryRatio(sqlite), 5);
        for (const std::string e : {"sqlite", "pg"}) {
            // The check on rows keeps out a floor that found no employee, whose time would say
            // nothing. Dividing by 1000 turns nanoseconds into microseconds.
            const std::string floor = "lookup/floor/" + e;
            if (collector.has(floor) && collector.counter(floor, "rows") > 0)
                lines.info("lookup_floor_" + e + "_us", collector.time(floor) / 1000);
        }
        // The registered cases still hold this pointer, so no benchmark may run after this line.
        pg.reset();
        return lines.finish(collector);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
