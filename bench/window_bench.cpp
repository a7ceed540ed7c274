// "Cargar Novedades" of 1,000 payroll novelties, clicked in the window as a
// clerk clicks it (shown, with its progress box), against what the load
// needs of an engine, issued straight through the engine's C API with
// reused prepared statements:
//  - the required statements: the source list once; per row the concept
//    and third-party look-ups of its 21 field writes (24), its insert in a
//    transaction of its own, and the re-read of the novelty list once the
//    row is stored, with the current row's two look-ups. The list is read
//    to its end: the next row is appended after its last row, and the
//    Parts' datasets hold every row they open;
//  - the same with only the list's first screen re-read (100 rows), shown
//    beside it: what a list that never needed its end would cost;
//  - the inserts alone, each in its own transaction, shown beside it.
// Wall time and server requests per row, on SQLite and, when a server is
// given in CNMPRDEF_TEST_PG, on PostgreSQL.
#include "benchdb.h"
#include "benchutil.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "session.h"
#include "session/globals.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "engine.h"
#include "ui/dialogs.h"
#include "net/sdcomconnection.h"
#include "pgengine.h"
#include "registerserver.h"
#include "schema.h"
#include "sqltext.h"

#include <QApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 1000;
constexpr double kEmployee = 4242;
const QString kContract = u"B1000"_s;
const int kConcepts[] = {1, 5, 10, 20, 30};
constexpr double kThirdParty = 900;

// Look-ups of a row as its writes make them: none before the concept is
// written (writes 1-4), the concept alone for writes 5-14, both for 15-21.
constexpr int kFirstLookupWrite = 5;
constexpr int kFirstPartyWrite = 15;
constexpr int kLastWrite = 21;
constexpr int kWriteLookups = (kLastWrite - kFirstLookupWrite + 1) + (kLastWrite - kFirstPartyWrite + 1);
static_assert(kWriteLookups == 24);

const char *kConceptSql = "SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO, EXI_CCOS, EXI_TERC, VAL_MAXI, "
                          "VAL_MINI FROM NM_CONCE WHERE COD_EMPR = %1 AND COD_CONC = %2 ORDER BY NOM_CONC";
const char *kPartySql = "SELECT COD_TERC,NOM_TERC,APE_TERC FROM GN_TERCE WHERE COD_EMPR= %1 AND COD_TERC= %2";
const char *kSourceSql = "SELECT COD_EMPR,RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, FEC_REAL, "
                         "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, "
                         "EST_NOVE,ACT_USUA,ACT_HORA, ACT_ESTA, CAS_CONT FROM NM_NOVED WHERE COD_EMPR= %1 AND "
                         "COD_EMPL= %2 AND NRO_CONT= %3";
const char *kListSql = "SELECT * FROM NM_PRNOV WHERE COD_EMPR= %1 AND COD_EMPL= %2 AND NRO_CONT= %3";
const char *kScreenSql = "SELECT * FROM NM_PRNOV WHERE COD_EMPR= %1 AND COD_EMPL= %2 AND NRO_CONT= %3 LIMIT 100";
const char *kInsertSql = "INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                         "FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, "
                         "SEC_APLI, EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, "
                         "%9, %10, %11, %12, %13, %14, %15, %16, %17, %18, %19, %20, %21)";

// The statement with the engine's placeholders ("?1" or "$1").
QByteArray withMarks(const char *sql, char mark)
{
    QString s = QString::fromLatin1(sql);
    for (int i = 21; i >= 1; --i)
        s.replace(u"%"_s + QString::number(i), QString(QLatin1Char(mark)) + QString::number(i));
    return s.toUtf8();
}

// One source novelty as the floors hold it.
struct Novelty
{
    int conc = 0;
    int sec = 0;
};

QList<Novelty> sourceRows()
{
    QList<Novelty> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append({kConcepts[i % 5], 1 + i / 5});
    return rows;
}

// The 21 values of a projected novelty, as text for the C APIs.
QList<QByteArray> insertValues(const Novelty &n)
{
    const QByteArray when = SqlText::dateTimeText(QDateTime(QDate(2025, 2, 28), QTime())).toUtf8();
    const QByteArray now = SqlText::dateTimeText(QDateTime::currentDateTime()).toUtf8();
    return {"1", "3", QByteArray::number(kEmployee), kContract.toUtf8(), QByteArray::number(n.conc),
            QByteArray::number(n.sec), when, when, "F", "2.5", "1000", "4", "4000", "3000",
            QByteArray::number(kThirdParty), "NO", "12", "P", "ADMIN", now, "A"};
}

struct Database
{
    SConnectionParams params;
};

void fill(const SConnectionParams &params)
{
    CreateSchema(params, true);
    auto engine = Engine::open(params, Engine::Mode::Serve);
    WriteTransaction tx(*engine);
    const auto exec = [&](const QString &sql, const QList<SParamValue> &args = {}) {
        engine->execute(SqlText::bindNamed(*engine, sql, args));
    };
    const QDateTime leaving(QDate(2025, 3, 31), QTime());
    const QDateTime when(QDate(2025, 2, 28), QTime());
    exec(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'EMPRESA', 1)"_s);
    exec(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES (:U, 'BENCH', 1, 'AD')"_s,
         {{u"U"_s, ftString, params.user.isEmpty() ? u"ADMIN"_s : params.user.toUpper()}});
    exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, 'RV', 'RENUNCIA')"_s);
    for (int conc : kConcepts)
        exec(u"INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC) VALUES (1, :C, 'CONCEPTO')"_s,
             {{u"C"_s, ftSmallint, conc}});
    exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (1, 900, 'BANCO', 'POPULAR')"_s);
    exec(u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (1, 4242, 'ANA', 'PEREZ')"_s);
    exec(u"INSERT INTO NM_CONTR (COD_EMPR, NRO_CONT, COD_EMPL, IND_ACTI) VALUES (1, 'B1000', 4242, 'A')"_s);
    exec(u"INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ, FEC_DEJA) "
         "VALUES ('ADMIN', :H, 'A', 1, 4242, 'B1000', 'RV', :H)"_s,
         {{u"H"_s, ftDateTime, leaving}});
    for (const Novelty &n : sourceRows())
        exec(u"INSERT INTO NM_NOVED (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, FEC_REAL, "
             "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, EST_NOVE, "
             "ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (1, 3, 4242, 'B1000', :C, :S, :F, :F, 'F', 2.5, 1000, 4, 4000, "
             "3000, 900, 'NO', 12, 'P', 'OTRO', :F, 'M')"_s,
             {{u"C"_s, ftSmallint, n.conc}, {u"S"_s, ftInteger, n.sec}, {u"F"_s, ftDateTime, when}});
}

void clearProjected(const SConnectionParams &params)
{
    auto engine = Engine::open(params, Engine::Mode::Serve);
    WriteTransaction tx(*engine);
    engine->execute({u"DELETE FROM NM_PRNOV"_s, {}});
}

// --- the window -------------------------------------------------------

void windowLoad(benchmark::State &state, const Database *db)
{
    ResetSessionGlobals();
    const SConnectionParams &p = db->params;
    StoreSession({p.protocol, p.alias, p.server, p.user.isEmpty() ? u"ADMIN"_s : p.user, p.password, u"1"_s,
                  QString(), u"1.0;2025-01-01"_s});
    QString last;
    Dialogs::SetAnswerer([&last](const Dialogs::Message &m) {
        last = m.text;
        return Dialogs::mrOk;
    });
    auto *dtm = new TDtmNmPrdef(qApp);
    auto *window = new TFrmNmPrdef(dtm);
    window->Create();
    window->show();
    QCoreApplication::processEvents();
    double requests = 0;
    qint64 loaded = 0;
    for (auto _ : state) {
        clearProjected(p);
        dtm->QryNmPrdef()->First();
        dtm->QryNmPrdefAfterScroll(dtm->QryNmPrdef());
        QCoreApplication::processEvents();
        window->DCOMCnction()->ResetRequestCount();
        const auto start = std::chrono::steady_clock::now();
        window->BitBtn1Click(nullptr);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        requests += double(window->DCOMCnction()->RequestCount());
        if (last != u"Se Cargo 1000 Novedades Exitosamente."_s) {
            state.SkipWithError(last.toUtf8().constData());
            break;
        }
        loaded += kRows;
    }
    state.counters["requests_per_row"] = requests / double(state.iterations()) / kRows;
    state.counters["rows"] = double(loaded) / double(state.iterations());
    delete window;
    delete dtm;
    Dialogs::SetAnswerer({});
}

// --- the floors -------------------------------------------------------
//
// Each engine's floor gives the load's statements the same shape: the source
// list, a concept or third-party look-up, one stored row in a transaction
// of its own, and the re-read of the list or of its first screen.

class SqliteLoadFloor
{
public:
    explicit SqliteLoadFloor(const Database *d)
        : m_db(d->params.alias, SQLITE_OPEN_READWRITE), m_concept(prepare(kConceptSql)), m_party(prepare(kPartySql)),
          m_source(prepare(kSourceSql)), m_list(prepare(kListSql)), m_screen(prepare(kScreenSql)),
          m_insert(prepare(kInsertSql))
    {
    }

    void source() { read(bindKey(m_source)); }
    void lookConcept(int conc)
    {
        sqlite3_bind_int(m_concept, 1, 1);
        sqlite3_bind_int(m_concept, 2, conc);
        read(m_concept);
    }
    void lookParty()
    {
        sqlite3_bind_int(m_party, 1, 1);
        sqlite3_bind_double(m_party, 2, kThirdParty);
        read(m_party);
    }
    void reread(bool wholeList) { read(bindKey(wholeList ? m_list : m_screen)); }
    void store(const Novelty &n)
    {
        const QList<QByteArray> values = insertValues(n);
        m_db.exec("BEGIN IMMEDIATE");
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(m_insert, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        m_db.step(m_insert);
        sqlite3_reset(m_insert);
        m_db.exec("COMMIT");
        stored += sqlite3_changes(m_db.handle());
        ++statements;
    }

    qint64 statements = 0;
    qint64 stored = 0;
    qint64 sink = 0;

private:
    sqlite3_stmt *prepare(const char *sql) { return m_db.statement(withMarks(sql, '?').constData()); }
    sqlite3_stmt *bindKey(sqlite3_stmt *st)
    {
        sqlite3_bind_int(st, 1, 1);
        sqlite3_bind_double(st, 2, kEmployee);
        const QByteArray c = kContract.toUtf8();
        sqlite3_bind_text(st, 3, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        return st;
    }
    // Runs a bound select, reading every column of every row as a program would.
    void read(sqlite3_stmt *st)
    {
        ++statements;
        while (m_db.step(st)) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sink += sqlite3_column_bytes(st, c);
        }
        sqlite3_reset(st);
    }

    SqliteFloor m_db;
    sqlite3_stmt *m_concept, *m_party, *m_source, *m_list, *m_screen, *m_insert;
};

class PgLoadFloor
{
public:
    explicit PgLoadFloor(const Database *d) : m_conn(d->params)
    {
        const auto prepare = [&](const char *name, const char *sql, int n) {
            m_conn.prepare(name, withMarks(sql, '$').constData(), n);
        };
        prepare("concept", kConceptSql, 2);
        prepare("party", kPartySql, 2);
        prepare("source", kSourceSql, 3);
        prepare("list", kListSql, 3);
        prepare("screen", kScreenSql, 3);
        prepare("insert", kInsertSql, 21);
    }

    void source() { run("source", {"1", m_employee.constData(), m_contract.constData()}); }
    void lookConcept(int conc)
    {
        const QByteArray c = QByteArray::number(conc);
        run("concept", {"1", c.constData()});
    }
    void lookParty() { run("party", {"1", m_party.constData()}); }
    void reread(bool wholeList)
    {
        run(wholeList ? "list" : "screen", {"1", m_employee.constData(), m_contract.constData()});
    }
    void store(const Novelty &n)
    {
        const QList<QByteArray> values = insertValues(n);
        std::vector<const char *> v;
        for (const QByteArray &b : values)
            v.push_back(b.constData());
        m_conn.exec("BEGIN");
        stored += run("insert", v);
        m_conn.exec("COMMIT");
    }

    qint64 statements = 0;
    qint64 stored = 0;
    qint64 sink = 0;

private:
    qint64 run(const char *name, const std::vector<const char *> &values)
    {
        ++statements;
        const PgResult r = m_conn.execPrepared(name, values);
        for (int row = 0; row < r.rows(); ++row)
            for (int c = 0; c < r.fields(); ++c)
                sink += r.length(row, c);
        return r.affected();
    }

    PgFloorConnection m_conn;
    QByteArray m_employee = QByteArray::number(kEmployee);
    QByteArray m_contract = kContract.toUtf8();
    QByteArray m_party = QByteArray::number(kThirdParty);
};

// The load's required statements; wholeList false re-reads the first screen.
template<class Floor>
void floorRequired(benchmark::State &state, const Database *d, bool wholeList)
{
    Floor f(d);
    const QList<Novelty> rows = sourceRows();
    qint64 statements = 0;
    for (auto _ : state) {
        clearProjected(d->params);
        f.statements = 0;
        const auto start = std::chrono::steady_clock::now();
        f.source();
        for (const Novelty &n : rows) {
            for (int write = kFirstLookupWrite; write <= kLastWrite; ++write) {
                f.lookConcept(n.conc);
                if (write >= kFirstPartyWrite)
                    f.lookParty();
            }
            f.store(n);
            f.reread(wholeList);
            f.lookConcept(rows.first().conc);
            f.lookParty();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        statements += f.statements;
    }
    benchmark::DoNotOptimize(f.sink);
    state.counters["requests_per_row"] = double(statements) / double(state.iterations()) / kRows;
    state.counters["rows"] = double(f.stored) / double(state.iterations());
}

template<class Floor>
void floorInserts(benchmark::State &state, const Database *d)
{
    Floor f(d);
    const QList<Novelty> rows = sourceRows();
    for (auto _ : state) {
        clearProjected(d->params);
        const auto start = std::chrono::steady_clock::now();
        for (const Novelty &n : rows)
            f.store(n);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["rows"] = double(f.stored) / double(state.iterations());
}

template<class Floor>
void registerEngine(const std::string &engine, const Database *db, int iterations)
{
    const auto timed = [iterations](benchmark::internal::Benchmark *b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(iterations);
    };
    timed(benchutil::Register("load/window/" + engine, windowLoad, db));
    timed(benchutil::Register("load/required/" + engine, floorRequired<Floor>, db, true));
    timed(benchutil::Register("load/screen/" + engine, floorRequired<Floor>, db, false));
    timed(benchutil::Register("load/inserts/" + engine, floorInserts<Floor>, db));
}
}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        QTemporaryDir dir;
        const Database sqlite{SConnectionParams{u"sqlite"_s, dir.filePath(u"bench.db"_s)}};
        fill(sqlite.params);
        registerEngine<SqliteLoadFloor>("sqlite", &sqlite, 3);

        BenchPgDatabases pgDatabases("cnmw");
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            const SConnectionParams params = pgDatabases.create();
            fill(params);
            pg = std::make_unique<Database>(Database{params});
            registerEngine<PgLoadFloor>("pg", pg.get(), 2);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        for (const std::string engine : {"sqlite", "pg"}) {
            const std::string n = engine == "sqlite" ? "/iterations:3/manual_time" : "/iterations:2/manual_time";
            const std::string window = "load/window/" + engine + n, required = "load/required/" + engine + n,
                              screen = "load/screen/" + engine + n, inserts = "load/inserts/" + engine + n;
            if (!collector.has(window) || !collector.has(required) || !collector.has(screen) || !collector.has(inserts))
                continue;
            if (!lines.stands(collector, window, required) || !lines.stands(collector, window, screen)
                || !lines.stands(collector, window, inserts))
                continue;
            const double w = collector.time(window), r = collector.time(required), i = collector.time(inserts);
            lines.info("load1000_" + engine + "_window_ms", w / 1e6);
            lines.info("load1000_" + engine + "_required_floor_ms", r / 1e6);
            lines.info("load1000_" + engine + "_first_screen_floor_ms", collector.time(screen) / 1e6);
            lines.info("load1000_" + engine + "_window_vs_first_screen_floor", w / collector.time(screen));
            lines.info("load1000_" + engine + "_inserts_only_floor_ms", i / 1e6);
            lines.info("load1000_" + engine + "_window_requests_per_row",
                       collector.counter(window, "requests_per_row"));
            lines.info("load1000_" + engine + "_required_requests_per_row",
                       collector.counter(required, "requests_per_row"));
            lines.info("load1000_" + engine + "_window_vs_inserts_only", w / i);
            lines.info("load1000_" + engine + "_required_vs_inserts_only", r / i);
            lines.floorRatio(collector, "load1000_" + engine + "_time_vs_required_floor", window, required, 3);
            lines.floorRatio(collector, "load1000_" + engine + "_requests_vs_required_floor", window, required, 3,
                             "requests_per_row");
        }
        pg.reset();
        return lines.finish(collector);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
