// The data module's two costly moments, through its datasets and rules,
// against the statements they require issued through the engine's C API:
//  - the first screen of the header list: open the list of a company with
//    100,000 headers (and, in the same run, one with 1,000) and read its first
//    50 rows with their calculated names: the list select plus two name
//    look-ups per row;
//  - one change of header: both detail lists re-queried by the after-scroll
//    rule and read with their names, 20 novelties (concept and third party
//    each) and 5 periods (concept each).
// Beside each floor of required statements, the floor of one joined select
// shows what the per-row look-ups cost.
#include "benchdb.h"
#include "benchutil.h"

#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "demodata.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "registerserver.h"
#include "schema.h"
#include "session/application.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kEmployees = 2000;
// The SQL texts of kJoinedSqlite and of the PostgreSQL list and joined selects spell this number
// out as LIMIT 50, so the three must change with it.
constexpr int kScreenRows = 50;
constexpr int kNovelties = 20;
constexpr int kPeriods = 5;
// fillDetails writes the company as a literal 1 in its SQL, so another value here would leave the
// set-up and the measured cases on different companies.
constexpr int kCompany = 1;

// One filled database. The registered cases keep a pointer to it, so it must outlive
// RunSpecifiedBenchmarks; its label becomes part of the case names that reportLines searches for.
struct Database
{
    QString label;  // "sqlite" or "pg"
    SConnectionParams params;
    int headers = 0;
};

// --- set-up -----------------------------------------------------------

SExpr currentCompany()
{
    return SExpr::compare(u"="_s, SExpr::column(u"COD_EMPR"_s), SExpr::literal(kCompany));
}

// The header list as the window shows it: the current company's headers.
void openList(TDtmNmPrdef &dtm)
{
    dtm.QryNmPrdef()->SetProviderCondition(currentCompany());
    dtm.QryNmPrdef()->Open();
}

// Gives the first two headers of the list 20 novelties and 5 periods each.
void fillDetails(Engine &engine, SDCOMConnection &conn)
{
    // Rows 0 and 1 must be the same headers here, in moduleHeaderChange and in changingHeaders,
    // which is why all three get the list through openList.
    TDtmNmPrdef dtm(nullptr);
    dtm.SetRemoteServer(&conn);
    openList(dtm);
    const QList<SRow> concepts =
        engine.query({u"SELECT COD_CONC FROM NM_CONCE WHERE COD_EMPR = 1 ORDER BY COD_CONC"_s, {}}).rows;
    const QList<SRow> parties =
        engine.query({u"SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 1 ORDER BY COD_TERC"_s, {}}).rows;
    const QDateTime day(QDate(2024, 3, 15), QTime(0, 0));
    WriteTransaction tx(engine);
    for (int h = 0; h < 2; ++h) {
        const QVariant empl = dtm.QryNmPrdef()->RowValue(h, dtm.QryNmPrdefCOD_EMPL);
        const QVariant cont = dtm.QryNmPrdef()->RowValue(h, dtm.QryNmPrdefNRO_CONT);
        // Details already present are removed first, because moduleHeaderChange demands exactly 20
        // novelties and 5 periods per header.
        for (const char *table : {"NM_PRNOV", "NM_PRPAN"})
            engine.execute({u"DELETE FROM %1 WHERE COD_EMPR = 1 AND COD_EMPL = %2 AND NRO_CONT = %3"_s.arg(
                                QLatin1String(table), engine.placeholder(1), engine.placeholder(2)),
                            {empl, cont}});
        // Concepts are dealt out in turn and SEC_CONC goes up by one each time they run out, so no
        // concept and sequence pair repeats within a header. With 8 concepts, novelty 0 gets the
        // first with 1, novelty 8 the first again with 2, and novelty 19 the fourth with 3.
        for (int i = 0; i < kNovelties; ++i) {
            QStringList marks;
            for (int m = 1; m <= 21; ++m)
                marks.append(engine.placeholder(m));
            engine.execute({u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, "
                            "FEC_PAGO, FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, "
                            "COD_TERC, ABR_APLI, SEC_APLI, EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (%1)"_s.arg(
                                marks.join(u", "_s)),
                            {qlonglong(kCompany),
                             0ll,
                             empl,
                             cont,
                             concepts[i % concepts.size()][0].toLongLong(),
                             qlonglong(1 + i / concepts.size()),
                             day,
                             day,
                             u"V"_s,
                             1.0,
                             1000.0,
                             1ll,
                             1000.0,
                             1000.0,
                             parties[i % parties.size()][0].toDouble(),
                             u"US"_s,
                             QVariant(),
                             u"D"_s,
                             u"ADMIN"_s,
                             day,
                             u"A"_s}});
        }
        // Consecutive five-year spans going back from the day: period 0 runs from 2019-03-15 to
        // 2024-03-14, period 1 from 2014-03-15 to 2019-03-14. concepts is indexed without wrapping
        // here, so company 1 needs at least five of them.
        for (int i = 0; i < kPeriods; ++i) {
            QStringList marks;
            for (int m = 1; m <= 13; ++m)
                marks.append(engine.placeholder(m));
            engine.execute({u"INSERT INTO NM_PRPAN (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, "
                            "COD_CONC, DIA_ACUM, SEC_EMPL, PER_DISF, FEC_CAU1, FEC_CAU2, OBS_ERVA) VALUES (%1)"_s.arg(
                                marks.join(u", "_s)),
                            {u"ADMIN"_s, day, u"A"_s, qlonglong(kCompany), empl, cont, concepts[i][0].toLongLong(),
                             15.0, qlonglong(i + 1), qlonglong(i + 1), day.addYears(-5 * (i + 1)),
                             day.addYears(-5 * i).addDays(-1), u"QUINQUENIO"_s}});
        }
    }
}

Database makeDatabase(const QString &label, const SConnectionParams &params, int headers)
{
    // The order matters: the demo rows need the schema, and fillDetails needs the headers,
    // concepts and third parties among them. Engine and connection are both local, so the set-up's
    // are gone before a case runs.
    CreateSchema(params, true);
    DemoOptions options = DemoOptions::ofSize(kEmployees);
    options.headers = headers;
    FillDemo(params, options);
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    SDCOMConnection conn;
    conn.Open(params);
    fillDetails(*engine, conn);
    return Database{label, params, headers};
}

// --- the module -------------------------------------------------------

qint64 readRows(SClientDataSet *ds, int rows)
{
    // Counting the valid values gives the reads a result the caller passes to DoNotOptimize, so
    // they cannot be dropped as unused work.
    qint64 seen = 0;
    for (int r = 0; r < rows; ++r)
        for (const SField *f : ds->Fields())
            seen += ds->RowValue(r, f).isValid();
    return seen;
}

void moduleFirstScreen(benchmark::State &state, const Database *db)
{
    // The connection and the data module are set up outside the loop; an iteration is one open,
    // the reading of 50 rows and one close.
    SDCOMConnection conn;
    conn.Open(db->params);
    TDtmNmPrdef dtm(nullptr);
    dtm.SetRemoteServer(&conn);
    qint64 seen = 0, rows = 0;
    conn.ResetRequestCount();
    for (auto _ : state) {
        openList(dtm);
        seen += readRows(dtm.QryNmPrdef(), kScreenRows);
        // A packet may hold more than the screen shows: with 100 rows fetched, 50 are counted.
        // Counting 100 would make Lines::stands reject the floors, which read 50.
        rows += std::min(kScreenRows, dtm.QryNmPrdef()->FetchedCount());
        dtm.QryNmPrdef()->Close();
    }
    benchmark::DoNotOptimize(seen);
    state.counters["requests"] = double(conn.RequestCount()) / double(state.iterations());
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void moduleHeaderChange(benchmark::State &state, const Database *db)
{
    SDCOMConnection conn;
    conn.Open(db->params);
    TDtmNmPrdef dtm(nullptr);
    dtm.SetRemoteServer(&conn);
    openList(dtm);
    // Hooked up only after the list is open, so opening it does not run the rule through this
    // handler; the moves below do.
    dtm.QryNmPrdef()->AfterScroll = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterScroll, &dtm);
    // Both headers' own names are worked out once, before measuring.
    dtm.QryNmPrdef()->MoveTo(1);
    // Ends on row 0, so the first measured move, to row 1, is a real change of header.
    dtm.QryNmPrdef()->MoveTo(0);
    qint64 seen = 0, rows = 0;
    int next = 1;
    conn.ResetRequestCount();
    for (auto _ : state) {
        dtm.QryNmPrdef()->MoveTo(next);
        // Alternates 1, 0, 1, 0, so each iteration moves to a header other than the current one.
        next = 1 - next;
        // These reads rely on the after-scroll rule having loaded the new header's details before
        // MoveTo returns.
        seen += readRows(dtm.QryNmPrnov(), dtm.QryNmPrnov()->RecordCount());
        seen += readRows(dtm.QryNmPrpan(), dtm.QryNmPrpan()->RecordCount());
        rows += dtm.QryNmPrnov()->RecordCount() + dtm.QryNmPrpan()->RecordCount();
    }
    state.counters["rows"] = double(rows) / double(state.iterations());
    // Checked on the header the loop ended on. Without its 20 and 5 rows the timing covers other
    // work, so the case is reported as an error and the run exits with 1.
    if (dtm.QryNmPrnov()->RecordCount() != kNovelties || dtm.QryNmPrpan()->RecordCount() != kPeriods)
        state.SkipWithError("the headers lack their details");
    benchmark::DoNotOptimize(seen);
    state.counters["requests"] = double(conn.RequestCount()) / double(state.iterations());
}

// --- the floors -------------------------------------------------------
//
// Each engine's floor issues the statements of the three cases; rows counts
// the rows of the lists read, as the module's cases count theirs.

const char *kListSqlite = "select * from nm_prdef WHERE COD_EMPR = ?1";
const char *kEmployeeSqlite = "SELECT NOM_EMPL, APE_EMPL,COD_INTE FROM BI_EMPLE WHERE COD_EMPR= ?1 AND COD_EMPL= ?2";
const char *kReasonSqlite = "SELECT COD_MDEJ,NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR= ?1 AND COD_MDEJ= ?2";
// The left joins keep a header whose employee or reason is not found, so the row count stays that
// of the plain list as long as the look-up keys are unique.
const char *kJoinedSqlite =
    "SELECT h.*, e.NOM_EMPL, e.APE_EMPL, e.COD_INTE, m.NOM_MDEJ FROM nm_prdef h "
    "LEFT JOIN BI_EMPLE e ON e.COD_EMPR = h.COD_EMPR AND e.COD_EMPL = h.COD_EMPL "
    "LEFT JOIN NM_MDEJA m ON m.COD_EMPR = h.COD_EMPR AND m.COD_MDEJ = h.COD_MDEJ WHERE h.COD_EMPR = ?1 LIMIT 50";
// Both floors take the look-up keys out of SELECT * rows by position: 4 and 14 from NM_PRNOV, 6
// from NM_PRPAN, and 4 and 6 from nm_prdef. A changed column order in a table has to be followed
// there.
const char *kNoveltiesSqlite = "SELECT * FROM NM_PRNOV WHERE COD_EMPR= ?1 AND COD_EMPL= ?2 AND NRO_CONT= ?3";
const char *kPeriodsSqlite = "SELECT * FROM NM_PRPAN WHERE COD_EMPR= ?1 AND COD_EMPL= ?2 AND NRO_CONT= ?3";
const char *kConceptSqlite = "SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO, EXI_CCOS, EXI_TERC, VAL_MAXI, "
                             "VAL_MINI FROM NM_CONCE WHERE COD_EMPR = ?1 AND COD_CONC = ?2 ORDER BY NOM_CONC";
const char *kPartySqlite = "SELECT COD_TERC,NOM_TERC,APE_TERC FROM GN_TERCE WHERE COD_EMPR= ?1 AND COD_TERC= ?2";

class SqliteDataFloor
{
public:
    explicit SqliteDataFloor(const Database *db)
        : m_db(db->params.alias),
          m_list(m_db.statement(kListSqlite)),
          m_employee(m_db.statement(kEmployeeSqlite)),
          m_reason(m_db.statement(kReasonSqlite)),
          m_joined(m_db.statement(kJoinedSqlite)),
          m_novelties(m_db.statement(kNoveltiesSqlite)),
          m_periods(m_db.statement(kPeriodsSqlite)),
          m_concept(m_db.statement(kConceptSqlite)),
          m_party(m_db.statement(kPartySqlite))
    {}

    // One list select plus two look-ups per row, 101 statement runs for a full screen. rows counts
    // the list's rows alone, which is what the module's counter holds.
    void firstScreen(qint64 &seen, qint64 &rows)
    {
        sqlite3_stmt *list = m_list, *employee = m_employee, *reason = m_reason;
        sqlite3_bind_int(list, 1, kCompany);
        // The select has no LIMIT; run stops stepping after 50 rows. The callback adds to seen
        // while the call is under way, and nothing is lost because the right side of += is
        // evaluated before seen is read.
        seen += m_db.run(list, kScreenRows, [&](sqlite3_stmt *row) {
            ++rows;
            sqlite3_bind_int(employee, 1, kCompany);
            sqlite3_bind_double(employee, 2, sqlite3_column_double(row, 4));
            seen += m_db.run(employee, 1);
            sqlite3_bind_int(reason, 1, kCompany);
            // SQLITE_TRANSIENT makes SQLite copy the text, whose buffer belongs to the list's
            // current row. A NULL code binds NULL, and the look-up then finds no row.
            sqlite3_bind_text(reason, 2, reinterpret_cast<const char *>(sqlite3_column_text(row, 6)), -1,
                              SQLITE_TRANSIENT);
            seen += m_db.run(reason, 1);
        });
    }

    void joined(qint64 &seen, qint64 &rows)
    {
        sqlite3_stmt *joined = m_joined;
        sqlite3_bind_int(joined, 1, kCompany);
        seen += m_db.run(joined, kScreenRows, [&](sqlite3_stmt *) { ++rows; });
    }

    // Two detail selects, two look-ups for each novelty and one for each period: with 20 and 5
    // rows that is 2 + 40 + 5 = 47 statement runs and 25 added to rows.
    void headerChange(const SRow &key, qint64 &seen, qint64 &rows)
    {
        sqlite3_stmt *novelties = m_novelties, *periods = m_periods, *party = m_party;
        const auto bindKey = [&](sqlite3_stmt *st) {
            sqlite3_bind_int(st, 1, kCompany);
            sqlite3_bind_double(st, 2, key[0].toDouble());
            const QByteArray cont = key[1].toString().toUtf8();
            // cont dies when the lambda returns, before the statement runs, so SQLite must take
            // its own copy.
            sqlite3_bind_text(st, 3, cont.constData(), int(cont.size()), SQLITE_TRANSIENT);
        };
        bindKey(novelties);
        seen += m_db.run(novelties, [&](sqlite3_stmt *row) {
            ++rows;
            seen += lookConcept(row, 4);
            sqlite3_bind_int(party, 1, kCompany);
            sqlite3_bind_double(party, 2, sqlite3_column_double(row, 14));
            seen += m_db.run(party, 1);
        });
        bindKey(periods);
        seen += m_db.run(periods, [&](sqlite3_stmt *row) {
            ++rows;
            seen += lookConcept(row, 6);
        });
    }

private:
    qint64 lookConcept(sqlite3_stmt *row, int column)
    {
        sqlite3_bind_int(m_concept, 1, kCompany);
        sqlite3_bind_int(m_concept, 2, sqlite3_column_int(row, column));
        return m_db.run(m_concept, 1);
    }

    // Must stay declared before the handles: members are initialised in this order and each handle
    // comes from m_db, which also finalizes them.
    SqliteFloor m_db;
    sqlite3_stmt *m_list, *m_employee, *m_reason, *m_joined, *m_novelties, *m_periods, *m_concept, *m_party;
};

// libpq cannot stop a prepared select after its first rows; the screen's
// floor asks for them only.
class PgDataFloor
{
public:
    // Prepared once, before the timed loop, so an iteration pays for execution and round trips but
    // not for preparing. The texts have to stay in step with the SQLite constants above, or the
    // two engines' floors measure different work.
    explicit PgDataFloor(const Database *db) : m_conn(db->params)
    {
        m_conn.prepare("list", "select * from nm_prdef WHERE COD_EMPR = $1 LIMIT 50", 1);
        m_conn.prepare("employee",
                       "SELECT NOM_EMPL, APE_EMPL,COD_INTE FROM BI_EMPLE WHERE COD_EMPR= $1 AND COD_EMPL= $2", 2);
        m_conn.prepare("reason", "SELECT COD_MDEJ,NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR= $1 AND COD_MDEJ= $2", 2);
        m_conn.prepare("joined",
                       "SELECT h.*, e.NOM_EMPL, e.APE_EMPL, e.COD_INTE, m.NOM_MDEJ FROM nm_prdef h "
                       "LEFT JOIN BI_EMPLE e ON e.COD_EMPR = h.COD_EMPR AND e.COD_EMPL = h.COD_EMPL "
                       "LEFT JOIN NM_MDEJA m ON m.COD_EMPR = h.COD_EMPR AND m.COD_MDEJ = h.COD_MDEJ "
                       "WHERE h.COD_EMPR = $1 LIMIT 50",
                       1);
        m_conn.prepare("novelties", "SELECT * FROM NM_PRNOV WHERE COD_EMPR= $1 AND COD_EMPL= $2 AND NRO_CONT= $3", 3);
        m_conn.prepare("periods", "SELECT * FROM NM_PRPAN WHERE COD_EMPR= $1 AND COD_EMPL= $2 AND NRO_CONT= $3", 3);
        m_conn.prepare(
            "concept",
            "SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO, EXI_CCOS, EXI_TERC, VAL_MAXI, VAL_MINI "
            "FROM NM_CONCE WHERE COD_EMPR = $1 AND COD_CONC = $2 ORDER BY NOM_CONC",
            2);
        m_conn.prepare("party", "SELECT COD_TERC,NOM_TERC,APE_TERC FROM GN_TERCE WHERE COD_EMPR= $1 AND COD_TERC= $2",
                       2);
    }

    void firstScreen(qint64 &seen, qint64 &rows)
    {
        // The whole result is in client memory when this returns, so the look-ups can use the same
        // connection while its rows are walked.
        const PgResult list = run("list", {m_company}, seen);
        rows += list.rows();
        for (int row = 0; row < list.rows(); ++row) {
            run("employee", {m_company, list.bytes(row, 4)}, seen);
            run("reason", {m_company, list.bytes(row, 6)}, seen);
        }
    }

    void joined(qint64 &seen, qint64 &rows) { rows += run("joined", {m_company}, seen).rows(); }

    void headerChange(const SRow &key, qint64 &seen, qint64 &rows)
    {
        // Parameters travel as text. Seventeen significant digits are enough to bring any finite
        // double back unchanged; a code of 12345678 is sent as just those digits.
        const QList<QByteArray> args = {m_company, QByteArray::number(key[0].toDouble(), 'g', 17),
                                        key[1].toString().toUtf8()};
        const PgResult novelties = run("novelties", args, seen);
        for (int row = 0; row < novelties.rows(); ++row) {
            run("concept", {m_company, novelties.bytes(row, 4)}, seen);
            run("party", {m_company, novelties.bytes(row, 14)}, seen);
        }
        const PgResult periods = run("periods", args, seen);
        for (int row = 0; row < periods.rows(); ++row)
            run("concept", {m_company, periods.bytes(row, 6)}, seen);
        rows += novelties.rows() + periods.rows();
    }

private:
    // Runs a prepared statement; every value read as text into a QString.
    PgResult run(const char *name, const QList<QByteArray> &args, qint64 &seen)
    {
        std::vector<const char *> values;
        for (const QByteArray &a : args)
            values.push_back(a.constData());
        PgResult r = m_conn.execPrepared(name, values);
        for (int row = 0; row < r.rows(); ++row)
            for (int c = 0; c < r.fields(); ++c)
                seen += QString::fromUtf8(r.value(row, c), r.length(row, c)).size();
        return r;
    }

    PgFloorConnection m_conn;
    const QByteArray m_company = QByteArray::number(kCompany);
};

// The two headers whose details change, as the list holds them.
QList<SRow> changingHeaders(const Database *db)
{
    // Works over a connection of its own that closes on return, so floorHeaderChange has the keys
    // before its floor is built and timed.
    SDCOMConnection conn;
    conn.Open(db->params);
    TDtmNmPrdef dtm(nullptr);
    dtm.SetRemoteServer(&conn);
    openList(dtm);
    QList<SRow> keys;
    for (int h = 0; h < 2; ++h)
        keys.append({dtm.QryNmPrdef()->RowValue(h, dtm.QryNmPrdefCOD_EMPL),
                     dtm.QryNmPrdef()->RowValue(h, dtm.QryNmPrdefNRO_CONT)});
    return keys;
}

// Floor is SqliteDataFloor or PgDataFloor. Building it opens the connection and prepares the
// statements, so it stays outside the loop.
template<class Floor>
void floorFirstScreen(benchmark::State &state, const Database *db)
{
    Floor floor(db);
    qint64 seen = 0, rows = 0;
    for (auto _ : state)
        floor.firstScreen(seen, rows);
    benchmark::DoNotOptimize(seen);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

template<class Floor>
void floorFirstScreenJoined(benchmark::State &state, const Database *db)
{
    Floor floor(db);
    qint64 seen = 0, rows = 0;
    for (auto _ : state)
        floor.joined(seen, rows);
    benchmark::DoNotOptimize(seen);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

template<class Floor>
void floorHeaderChange(benchmark::State &state, const Database *db)
{
    const QList<SRow> headers = changingHeaders(db);
    Floor floor(db);
    qint64 seen = 0, rows = 0;
    int next = 1;
    for (auto _ : state) {
        floor.headerChange(headers[next], seen, rows);
        next = 1 - next;
    }
    benchmark::DoNotOptimize(seen);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// --- running ------------------------------------------------------------

using Case = void (*)(benchmark::State &, const Database *);

// Repeated, and the median taken: the figures are compared with each other.
constexpr int kRepetitions = 5;

// With aggregates only, the collector receives the median and the other statistics in place of the
// single repetitions, so a case's time is found under its median's name and not the name given
// here. Each repetition aims for at least 0.2 seconds.
void registerCase(const std::string &name, Case run, const Database *db)
{
    benchutil::Register(name, run, db)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.2)
        ->Unit(benchmark::kMicrosecond);
}

// small and large must belong to the same engine, since small's label names all six cases. The
// addresses are kept by the registered cases, so no temporaries may be passed.
template<class Floor>
void registerCases(const Database &small, const Database &large)
{
    const std::string e = small.label.toStdString();
    registerCase("first_screen/module/1k/" + e, moduleFirstScreen, &small);
    registerCase("first_screen/module/100k/" + e, moduleFirstScreen, &large);
    registerCase("first_screen/required_floor/100k/" + e, floorFirstScreen<Floor>, &large);
    registerCase("first_screen/joined_floor/100k/" + e, floorFirstScreenJoined<Floor>, &large);
    registerCase("header_change/module/" + e, moduleHeaderChange, &large);
    registerCase("header_change/required_floor/" + e, floorHeaderChange<Floor>, &large);
}

// The name of a case's median over its repetitions, empty when it did not run.
std::string median(const benchutil::Collector &c, const std::string &name)
{
    // The library adds the case's settings and then _median to the name, so the key is matched by
    // its start and its last seven characters. The length is tested first because size() - 7 would
    // wrap around for a shorter key; the slash keeps a name from matching a longer one that begins
    // alike.
    for (const auto &[key, time] : c.times) {
        const bool isMedian = key.size() > 7 && key.compare(key.size() - 7, 7, "_median") == 0;
        if (isMedian && key.rfind(name + "/", 0) == 0)
            return key;
    }
    return {};
}

void reportLines(const benchutil::Collector &c, const std::string &e, benchutil::Lines &lines)
{
    // A case that did not run gives an empty name, which the collector does not hold, so its lines
    // are left out below.
    const std::string module100k = median(c, "first_screen/module/100k/" + e);
    const std::string module1k = median(c, "first_screen/module/1k/" + e);
    const std::string required = median(c, "first_screen/required_floor/100k/" + e);
    const std::string joined = median(c, "first_screen/joined_floor/100k/" + e);
    const std::string change = median(c, "header_change/module/" + e);
    const std::string changeFloor = median(c, "header_change/required_floor/" + e);
    lines.floorRatio(c, "data_first_screen_vs_required_floor_" + e, module100k, required, 3);
    // Both cases read the same 50 rows, so this shows how far the open depends on the list's
    // length: 6,000 ns against 5,000 gives 1.2, under the target of 1.3.
    if (c.has(module100k) && c.has(module1k))
        lines.ratio("data_first_screen_100k_vs_1k_" + e, c.time(module100k) / c.time(module1k), 1.3);
    lines.floorRatio(c, "data_header_change_vs_required_floor_" + e, change, changeFloor, 3);
    // If the module's case was filtered out, its rows counter reads 0 and a joined floor that read
    // something still stands. Times are kept in nanoseconds, hence the division by 1,000 for
    // microseconds.
    if (c.has(required) && c.has(joined) && lines.stands(c, module100k, joined)) {
        lines.info("data_first_screen_required_floor_us_" + e, c.time(required) / 1000);
        lines.info("data_first_screen_joined_floor_us_" + e, c.time(joined) / 1000);
        lines.info("data_first_screen_required_vs_joined_floor_" + e, c.time(required) / c.time(joined));
    }
    if (c.has(module100k))
        lines.info("data_first_screen_requests_" + e, c.counter(module100k, "requests"));
    if (c.has(change))
        lines.info("data_header_change_requests_" + e, c.counter(change, "requests"));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchutil::InitializeInterleaved(&argc, argv);
    RegisterAppServer();
    Application::SetTag(kCompany);
    benchutil::Lines lines;
    try {
        QTemporaryDir dir;
        const Database sqliteSmall = makeDatabase(u"sqlite"_s,
                                                  SConnectionParams{u"sqlite"_s, dir.filePath(u"small.db"_s)}, 1000);
        const Database sqliteLarge = makeDatabase(u"sqlite"_s,
                                                  SConnectionParams{u"sqlite"_s, dir.filePath(u"large.db"_s)}, 100000);
        registerCases<SqliteDataFloor>(sqliteSmall, sqliteLarge);

        // PostgreSQL when a server is given: databases of their own, dropped after.
        BenchPgDatabases pgDatabases("cnmd");
        // Both stay null without a server, and pgLarge then tells the report to leave PostgreSQL
        // out. They are declared outside the if because the cases registered inside it are run
        // further down.
        std::unique_ptr<Database> pgSmall, pgLarge;
        if (pgDatabases.enabled()) {
            pgSmall = std::make_unique<Database>(makeDatabase(u"pg"_s, pgDatabases.create(u"1k"_s), 1000));
            pgLarge = std::make_unique<Database>(makeDatabase(u"pg"_s, pgDatabases.create(u"100k"_s), 100000));
            registerCases<PgDataFloor>(*pgSmall, *pgLarge);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        reportLines(collector, "sqlite", lines);
        if (pgLarge)
            reportLines(collector, "pg", lines);
        return lines.finish(collector);
    } catch (const Exception &e) {
        // Set-up errors end here; one raised inside a case is caught by benchutil::Register and
        // reaches finish through the collector.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
