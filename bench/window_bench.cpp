// "Cargar Novedades" of 1,000 and of 2,000 payroll novelties, clicked in the
// window as a clerk clicks it (shown, with its progress box), against what
// the load needs of an engine, issued straight through the engine's C API
// with reused prepared statements: the source list once, then per row the
// look-ups its names need (its concept and its third party), its insert and
// the change history's row for it (what every stored row now carries), all
// in one transaction, as the load stores them. The window's
// 2,000 rows against its 1,000 show whether the cost grows with the rows
// alone. The ratios compare the fastest of each case's runs; wall time and
// server requests per row, on SQLite and, when a server is given in
// CNMPRDEF_TEST_PG, on PostgreSQL.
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
#include <limits>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A double because the SQLite floor binds it as one. The set-up statements write the same number,
// 4242, as a literal, so the two must change together.
constexpr double kEmployee = 4242;
// sourceRows takes its remainder and quotient with a literal 5, the length of this list, so a
// concept added here also needs that number changed.
const int kConcepts[] = {1, 5, 10, 20, 30};
// Written as the literal 900 in the set-up's third party and source novelties. If they differed,
// the look-up would find no row and loadFloor would reject the run.
constexpr double kThirdParty = 900;

// The two loads: a contract of the employee for each, its novelties its size.
struct Load
{
    int rows;
    QString contract;
};
// The registered cases keep pointers to these elements, so the array must last as long as the
// program. main reads element 0 as the 1,000 rows and element 1 as the 2,000.
const Load kLoads[] = {{1000, u"B1000"_s}, {2000, u"B2000"_s}};

// Every run of a case loads a contract of its own ('W' the window's, 'F'
// the floor's): PostgreSQL keeps the rows a run deletes until a vacuum that
// the window's open list holds back, and a key inserted again meets every
// dead copy of itself in the unique index, so later runs would cost more.
constexpr int kRunsPerCase = 5;

QString contractOf(const Load &load, char kind, int run)
{
    // The 1,000-row load of the window in run 2 uses B1000W2. The remainder keeps the number
    // within the five contracts that fill creates, so run 5 would return to B1000W0.
    return load.contract + QLatin1Char(kind) + QString::number(run % kRunsPerCase);
}

const char *kConceptSql = "SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO, EXI_CCOS, EXI_TERC, VAL_MAXI, "
                          "VAL_MINI FROM NM_CONCE WHERE COD_EMPR = %1 AND COD_CONC = %2 ORDER BY NOM_CONC";
const char *kPartySql = "SELECT COD_TERC,NOM_TERC,APE_TERC FROM GN_TERCE WHERE COD_EMPR= %1 AND COD_TERC= %2";
const char *kSourceSql = "SELECT COD_EMPR,RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, FEC_REAL, "
                         "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, "
                         "EST_NOVE,ACT_USUA,ACT_HORA, ACT_ESTA, CAS_CONT FROM NM_NOVED WHERE COD_EMPR= %1 AND "
                         "COD_EMPL= %2 AND NRO_CONT= %3";
// The 21 marks are filled by position from insertValues, and historyValues names the same columns
// in the same order. The three lists have to be changed together.
const char *kInsertSql = "INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                         "FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, "
                         "SEC_APLI, EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, "
                         "%9, %10, %11, %12, %13, %14, %15, %16, %17, %18, %19, %20, %21)";

// The change history's row for an insert: its key and every column's new value.
const char *kHistorySql = "INSERT INTO NM_PRHIS (HIS_FECH, COD_USUA, HIS_OPER, HIS_TABL, COD_EMPR, COD_EMPL, NRO_CONT, "
                          "HIS_CLAV, HIS_CAMB) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9)";

// The statement with the engine's placeholders ("?1" or "$1").
QByteArray withMarks(const char *sql, char mark)
{
    QString s = QString::fromLatin1(sql);
    // A number that has no mark in the text changes nothing, so the same loop serves a look-up
    // with two marks and the insert with 21. With '$' as the mark, %10 becomes $10.
    for (int i = 21; i >= 1; --i)
        s.replace(u"%"_s + QString::number(i), QString(QLatin1Char(mark)) + QString::number(i));
    return s.toUtf8();
}

// One source novelty as the floors hold it.
struct Novelty
{
    // The concept and its sequence number are all that differs between the novelties of one
    // contract; the other values are constants in insertValues.
    int conc = 0;
    int sec = 0;
};

QList<Novelty> sourceRows(int count)
{
    QList<Novelty> rows;
    // Rows 0 to 4 take the five concepts with sequence 1, row 5 returns to concept 1 with sequence
    // 2, and so on up to sequence 200 for 1,000 rows. No pair repeats within a contract. The
    // set-up and the floor both use this list, so they agree on what is loaded.
    for (int i = 0; i < count; ++i)
        rows.append({kConcepts[i % 5], 1 + i / 5});
    return rows;
}

// The nine values of a novelty's history row, as text for the C APIs.
QList<QByteArray> historyValues(const QList<QByteArray> &row, const QString &contract)
{
    // The names match the values of insertValues by position, and the loop below indexes them by
    // the size of row, so a row of more than 21 values would read past the end.
    static const char *const columns[] = {"COD_EMPR", "RMT_NOVE", "COD_EMPL", "NRO_CONT", "COD_CONC", "SEC_CONC",
                                          "FEC_PAGO", "FEC_REAL", "TIP_NOVE", "CAN_NOVE", "VAL_CUOT", "NUM_CUOT",
                                          "VAL_TOTA", "SAL_NOVE", "COD_TERC", "ABR_APLI", "SEC_APLI", "EST_NOVE",
                                          "ACT_USUA", "ACT_HORA", "ACT_ESTA"};
    // Builds one object with a pair of old and new value for each column; an insert has no old
    // value, so the pair starts with null: {"COD_EMPR":[null,"1"],"RMT_NOVE":[null,"3"], and so
    // on.
    QByteArray changes = "{";
    for (int i = 0; i < row.size(); ++i) {
        if (i > 0)
            changes += ',';
        changes += '"' + QByteArray(columns[i]) + "\":[null,\"" + row[i] + "\"]";
    }
    changes += '}';
    // The key is taken from the row's own values. The second novelty of the floor's first run
    // gives COD_EMPR=1, COD_EMPL=4242, NRO_CONT=B1000F0, COD_CONC=5, SEC_CONC=1.
    const QByteArray key = "COD_EMPR=1, COD_EMPL=" + row[2] + ", NRO_CONT=" + contract.toUtf8() + ", COD_CONC=" + row[4]
                           + ", SEC_CONC=" + row[5];
    // The order is that of the marks in kHistorySql, with the operation and the table ahead of the
    // row's key.
    return {SqlText::dateTimeText(QDateTime::currentDateTime()).toUtf8(),
            "ADMIN",
            "I",
            "NM_PRNOV",
            "1",
            row[2],
            contract.toUtf8(),
            key,
            changes};
}

// The 21 values of a projected novelty, as text for the C APIs.
QList<QByteArray> insertValues(const Novelty &n, const QString &contract)
{
    // The payment dates are fixed at the date the source novelties carry, while the time of the
    // change is taken anew for each row.
    const QByteArray when = SqlText::dateTimeText(QDateTime(QDate(2025, 2, 28), QTime())).toUtf8();
    const QByteArray now = SqlText::dateTimeText(QDateTime::currentDateTime()).toUtf8();
    // The amounts repeat those fillContract stores, so the floor writes rows like its source. The
    // last three values differ from the source, since the new row carries its own user, time and
    // state.
    return {"1",
            "3",
            QByteArray::number(kEmployee),
            contract.toUtf8(),
            QByteArray::number(n.conc),
            QByteArray::number(n.sec),
            when,
            when,
            "F",
            "2.5",
            "1000",
            "4",
            "4000",
            "3000",
            QByteArray::number(kThirdParty),
            "NO",
            "12",
            "P",
            "ADMIN",
            now,
            "A"};
}

// The cases hold a pointer to this object, so it has to exist until the benchmarks have run.
struct Database
{
    SConnectionParams params;
};

// The fastest run of a case: on a machine shared with other work the
// slower runs measure that work as much as the load.
struct BestRun
{
    // Starts at infinity, so the first run taken is the best one so far, without a special case.
    double seconds = std::numeric_limits<double>::infinity();
    void take(benchmark::State &state, std::chrono::steady_clock::duration d)
    {
        const double s = std::chrono::duration<double>(d).count();
        // The cases are registered with manual time, so the library knows only what is set here.
        // This keeps the clearing and positioning between runs out of the measurement.
        state.SetIterationTime(s);
        seconds = std::min(seconds, s);
    }
    // Called once after the loop. A best run of 0.25 seconds is given as 250.
    void report(benchmark::State &state) const { state.counters["best_ms"] = seconds * 1e3; }
};

// A contract of the employee with its header and `rows` payroll novelties.
template<typename Exec>
void fillContract(const Exec &exec, const QString &cont, int rows)
{
    const QDateTime leaving(QDate(2025, 3, 31), QTime());
    const QDateTime when(QDate(2025, 2, 28), QTime());
    // The parameter is named and not placed, so this one value serves all three statements
    // wherever :K stands in them.
    const SParamValue contract{u"K"_s, ftString, cont};
    exec(u"INSERT INTO NM_CONTR (COD_EMPR, NRO_CONT, COD_EMPL, IND_ACTI) VALUES (1, :K, 4242, 'A')"_s, {contract});
    exec(u"INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ, FEC_DEJA) "
         "VALUES ('ADMIN', :H, 'A', 1, 4242, :K, 'RV', :H)"_s,
         {{u"H"_s, ftDateTime, leaving}, contract});
    // One insert for each source novelty. :F is given once and fills both payment dates and the
    // time of the change.
    for (const Novelty &n : sourceRows(rows))
        exec(u"INSERT INTO NM_NOVED (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
             "FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, "
             "EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (1, 3, 4242, :K, :C, :S, :F, :F, 'F', 2.5, 1000, 4, "
             "4000, 3000, 900, 'NO', 12, 'P', 'OTRO', :F, 'M')"_s,
             {{u"C"_s, ftSmallint, n.conc}, {u"S"_s, ftInteger, n.sec}, {u"F"_s, ftDateTime, when}, contract});
}

void fill(const SConnectionParams &params)
{
    // The tables have to exist before the engine below writes to them.
    CreateSchema(params, true);
    auto engine = Engine::open(params, Engine::Mode::Serve);
    // All of the set-up's rows go in one transaction; otherwise tens of thousands of inserts would
    // each be committed alone.
    WriteTransaction tx(*engine);
    const auto exec = [&](const QString &sql, const QList<SParamValue> &args = {}) {
        engine->execute(SqlText::bindNamed(*engine, sql, args));
    };
    exec(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'EMPRESA', 1)"_s);
    // The user row matches the session windowLoad stores: the user of the connection, or ADMIN
    // when the connection names none, as the SQLite one does.
    exec(u"INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) VALUES (:U, 'BENCH', 1, 'AD')"_s,
         {{u"U"_s, ftString, params.user.isEmpty() ? u"ADMIN"_s : params.user.toUpper()}});
    exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, 'RV', 'RENUNCIA')"_s);
    for (int conc : kConcepts)
        exec(u"INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC) VALUES (1, :C, 'CONCEPTO')"_s,
             {{u"C"_s, ftSmallint, conc}});
    exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (1, 900, 'BANCO', 'POPULAR')"_s);
    exec(u"INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (1, 4242, 'ANA', 'PEREZ')"_s);
    // Two loads, two kinds and five runs make 20 contracts, with 30,000 source novelties in all.
    // Each run then finds its contract ready and untouched.
    for (const Load &load : kLoads)
        for (const char kind : {'W', 'F'})
            for (int run = 0; run < kRunsPerCase; ++run)
                fillContract(exec, contractOf(load, kind, run), load.rows);
}

void clearProjected(const SConnectionParams &params)
{
    // Uses a connection of its own, apart from the window's and the floor's. Both cases call it
    // before starting their clock, so its cost is not measured.
    auto engine = Engine::open(params, Engine::Mode::Serve);
    WriteTransaction tx(*engine);
    // Empties the table for every contract, so a run does not start on top of what the previous
    // run or case stored.
    engine->execute({u"DELETE FROM NM_PRNOV"_s, {}});
}

// --- the window -------------------------------------------------------

void windowLoad(benchmark::State &state, const Database *db, const Load *load)
{
    // The cases share one process, so the state left by an earlier case is cleared before this one
    // stores its own session.
    ResetSessionGlobals();
    const SConnectionParams &p = db->params;
    StoreSession({p.protocol, p.alias, p.server, p.user.isEmpty() ? u"ADMIN"_s : p.user, p.password, u"1"_s, QString(),
                  u"1.0;2025-01-01"_s});
    QString last;
    // Answers every dialog with OK, so no message waits for a person, and keeps the latest text,
    // by which the loop judges the load. It refers to a local variable, so it is taken away again
    // before the function returns.
    Dialogs::SetAnswerer([&last](const Dialogs::Message &m) {
        last = m.text;
        return Dialogs::mrOk;
    });
    auto *dtm = new TDtmNmPrdef(qApp);
    auto *window = new TFrmNmPrdef(dtm);
    window->Create();
    window->show();
    // Lets the window finish showing itself before the first run, so that work does not fall
    // inside a measured click.
    QCoreApplication::processEvents();
    double requests = 0;
    int run = 0;
    BestRun best;
    for (auto _ : state) {
        clearProjected(p);
        // Each run moves to its own contract. run is increased here and nowhere else, which keeps
        // it in step with the iterations.
        dtm->QryNmPrdef()->Locate(u"COD_EMPL;NRO_CONT"_s, {kEmployee, contractOf(*load, 'W', run++)});
        // The scroll handler is called directly, so it has run for this contract, after the table
        // was emptied, before the clock starts.
        dtm->QryNmPrdefAfterScroll(dtm->QryNmPrdef());
        QCoreApplication::processEvents();
        // Reset only after the move, so that the count holds the requests of the click alone.
        window->DCOMCnction()->ResetRequestCount();
        const auto start = std::chrono::steady_clock::now();
        window->BitBtn1Click(nullptr);
        const auto end = std::chrono::steady_clock::now();
        best.take(state, end - start);
        requests += double(window->DCOMCnction()->RequestCount());
        // The closing message carries the number of rows loaded, so it must read "Se Cargo 1000
        // Novedades Exitosamente." for the small load. Any other text ends the case and becomes
        // its error.
        if (last != u"Se Cargo %1 Novedades Exitosamente."_s.arg(load->rows)) {
            state.SkipWithError(last.toUtf8().constData());
            break;
        }
    }
    // An average over runs and rows, in the same form as the floor's counter, so the two can be
    // compared directly.
    state.counters["requests_per_row"] = requests / double(state.iterations()) / load->rows;
    best.report(state);
    // The window was built on the module, so it goes first. Both are deleted here instead of being
    // left to the application object, so the next case starts without them.
    delete window;
    delete dtm;
    Dialogs::SetAnswerer({});
}

// --- the floors -------------------------------------------------------
//
// Each engine's floor offers the load's statements under the same names;
// one loop runs them, as the load does.

struct SqliteLoadFloor
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *conceptSt = nullptr, *partySt = nullptr, *sourceSt = nullptr, *insertSt = nullptr,
                 *historySt = nullptr;
    qint64 statements = 0;
    qint64 sink = 0;

    explicit SqliteLoadFloor(const Database *d)
    {
        // Opened without the create flag, so a wrong path is an error here and not a new, empty
        // database.
        if (sqlite3_open_v2(d->params.alias.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw EServerError(u"The floor cannot open the database"_s);
        const auto prepare = [&](const char *sql, sqlite3_stmt **st) {
            const QByteArray text = withMarks(sql, '?');
            // The persistent flag tells SQLite the statement will be kept and used many times.
            // Preparing happens once, in the constructor, which loadFloor runs before its loop.
            if (sqlite3_prepare_v3(db, text.constData(), -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) != SQLITE_OK)
                throw EServerError(QString::fromUtf8(sqlite3_errmsg(db)));
        };
        prepare(kConceptSql, &conceptSt);
        prepare(kPartySql, &partySt);
        prepare(kSourceSql, &sourceSt);
        prepare(kInsertSql, &insertSt);
        prepare(kHistorySql, &historySt);
    }
    ~SqliteLoadFloor()
    {
        // The statements are finalized before the connection is closed, because sqlite3_close
        // refuses while any remain open. Finalizing a null pointer does nothing.
        for (sqlite3_stmt *st : {conceptSt, partySt, sourceSt, insertSt, historySt})
            sqlite3_finalize(st);
        sqlite3_close(db);
    }

    int source(const QByteArray &contract)
    {
        sqlite3_bind_int(sourceSt, 1, 1);
        sqlite3_bind_double(sourceSt, 2, kEmployee);
        sqlite3_bind_text(sourceSt, 3, contract.constData(), int(contract.size()), SQLITE_TRANSIENT);
        return read(sourceSt);
    }
    int lookConcept(int conc)
    {
        sqlite3_bind_int(conceptSt, 1, 1);
        sqlite3_bind_int(conceptSt, 2, conc);
        return read(conceptSt);
    }
    int lookParty()
    {
        sqlite3_bind_int(partySt, 1, 1);
        sqlite3_bind_double(partySt, 2, kThirdParty);
        return read(partySt);
    }
    void insert(const QList<QByteArray> &values) { write(insertSt, values); }
    void history(const QList<QByteArray> &values) { write(historySt, values); }
    // IMMEDIATE takes the write lock at once, instead of waiting for the first insert to ask for
    // it.
    void begin() { exec("BEGIN IMMEDIATE"); }
    void commit() { exec("COMMIT"); }

private:
    // Runs a bound select, reading every column of every row as a program
    // would; returns the rows read.
    int read(sqlite3_stmt *st)
    {
        ++statements;
        int rows = 0;
        // An error ends this loop just as the last row does. It shows as a low count, which
        // loadFloor compares with what the load needs.
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            // Asking for the size makes SQLite produce each value, and adding it to sink gives the
            // read a result that is used.
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sink += sqlite3_column_bytes(st, c);
        }
        // Without the reset the next binding on this statement would be refused.
        sqlite3_reset(st);
        return rows;
    }
    void write(sqlite3_stmt *st, const QList<QByteArray> &values)
    {
        // SQLite numbers its parameters from 1, so value 0 goes to parameter 1.
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        // The result is kept so that the reset can come before the check, which leaves the
        // statement ready to be bound again even when an error is raised.
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        ++statements;
        if (rc != SQLITE_DONE)
            throw EServerError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    void exec(const char *sql)
    {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw EServerError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
};

struct PgLoadFloor
{
    PgFloorConnection conn;
    qint64 statements = 0;
    qint64 sink = 0;

    explicit PgLoadFloor(const Database *d) : conn(d->params)
    {
        // The last argument is the number of marks in the statement, and the names are those the
        // methods below call. A column added to the insert changes the 21 here as well.
        conn.prepare("concept", withMarks(kConceptSql, '$').constData(), 2);
        conn.prepare("party", withMarks(kPartySql, '$').constData(), 2);
        conn.prepare("source", withMarks(kSourceSql, '$').constData(), 3);
        conn.prepare("insert", withMarks(kInsertSql, '$').constData(), 21);
        conn.prepare("history", withMarks(kHistorySql, '$').constData(), 9);
    }

    int source(const QByteArray &contract)
    {
        // Held in a variable because the call takes only a pointer to the text. The conversion
        // gives six significant digits, enough for 4242, but a longer employee number would come
        // out rounded.
        const QByteArray employee = QByteArray::number(kEmployee);
        return run("source", {"1", employee.constData(), contract.constData()});
    }
    int lookConcept(int conc)
    {
        const QByteArray code = QByteArray::number(conc);
        return run("concept", {"1", code.constData()});
    }
    int lookParty()
    {
        static const QByteArray code = QByteArray::number(kThirdParty);
        return run("party", {"1", code.constData()});
    }
    void insert(const QList<QByteArray> &values) { run("insert", pointers(values)); }
    void history(const QList<QByteArray> &values) { run("history", pointers(values)); }
    void begin() { conn.exec("BEGIN"); }
    void commit() { conn.exec("COMMIT"); }

private:
    // The pointers lead into the byte arrays of values, so they are good only while that list
    // lives unchanged. The callers use them within the same expression.
    static std::vector<const char *> pointers(const QList<QByteArray> &values)
    {
        std::vector<const char *> v;
        for (const QByteArray &b : values)
            v.push_back(b.constData());
        return v;
    }
    // Rows answered; raises when the statement fails.
    int run(const char *name, const std::vector<const char *> &values)
    {
        // Counts one request per statement. BEGIN and COMMIT go through another call and are not
        // counted, as in the SQLite floor.
        ++statements;
        const PgResult r = conn.execPrepared(name, values);
        for (int row = 0; row < r.rows(); ++row)
            for (int c = 0; c < r.fields(); ++c)
                sink += r.length(row, c);
        return r.rows();
    }
};

// The load's statements, its inserts in one transaction; a floor that reads
// or stores nothing fails.
template<typename Floor>
void loadFloor(benchmark::State &state, const Database *d, const Load *load)
{
    // Connecting and preparing happen here, once and outside the clock, so the runs reuse the same
    // statements.
    Floor f(d);
    const QList<Novelty> rows = sourceRows(load->rows);
    qint64 statements = 0;
    int run = 0;
    BestRun best;
    for (auto _ : state) {
        const QString cont = contractOf(*load, 'F', run++);
        clearProjected(d->params);
        // Set back for each run and added to the total only when the run passes its check.
        f.statements = 0;
        const auto start = std::chrono::steady_clock::now();
        const int read = f.source(cont.toUtf8());
        f.begin();
        int found = 0;
        for (const Novelty &n : rows) {
            // Each look-up should answer one row, so a complete run finds two per novelty, 2,000
            // for the small load.
            found += f.lookConcept(n.conc);
            found += f.lookParty();
            // Built once and used twice, so the history describes exactly the row that was
            // inserted. Making the texts is part of the measured time.
            const QList<QByteArray> values = insertValues(n, cont);
            f.insert(values);
            f.history(historyValues(values, cont));
        }
        f.commit();
        const auto end = std::chrono::steady_clock::now();
        // Checked after the clock has stopped and before the time is taken, so a run that missed
        // rows gives no best time. Without this, a floor that read nothing would look very fast.
        if (read != load->rows || found != 2 * load->rows) {
            state.SkipWithError("the floor read less than the load needs");
            break;
        }
        best.take(state, end - start);
        statements += f.statements;
    }
    benchmark::DoNotOptimize(f.sink);
    // One source query and four statements per row give 4,001 for 1,000 rows, so the figure is
    // 4.001; for 2,000 rows it is 4.0005.
    state.counters["requests_per_row"] = double(statements) / double(state.iterations()) / load->rows;
    best.report(state);
}

using FloorCase = void (*)(benchmark::State &, const Database *, const Load *);

std::string caseName(const char *kind, const std::string &engine, const Load &load)
{
    // Gives names such as load1000/window/sqlite. main builds the same names again to find the
    // results, so both go through here.
    return "load" + std::to_string(load.rows) + "/" + kind + "/" + engine;
}

// The floor is passed as a plain function pointer, which either engine's version of loadFloor
// fits. The cases only store db and the load's address; nothing runs until main starts the
// benchmarks.
void registerEngine(const std::string &engine, const Database *db, FloorCase floor, int iterations)
{
    for (const Load &load : kLoads) {
        // The number of iterations is fixed at kRunsPerCase by the caller, so every run has its
        // own contract. Letting the library choose it would bring contracts round again.
        benchmark::RegisterBenchmark(caseName("window", engine, load).c_str(), windowLoad, db, &load)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark(caseName("floor", engine, load).c_str(), floor, db, &load)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Unlike a fixed setting, this keeps a platform already chosen in the environment, so the
    // window can be watched. It must come before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        // Lives to the end of the try block, past the benchmarks, because the database file is
        // deleted with it.
        QTemporaryDir dir;
        const Database sqlite{SConnectionParams{u"sqlite"_s, dir.filePath(u"bench.db"_s)}};
        fill(sqlite.params);
        registerEngine("sqlite", &sqlite, loadFloor<SqliteLoadFloor>, kRunsPerCase);

        BenchPgDatabases pgDatabases("cnmw");
        // Filled only when a server is available. The object is on the heap at a fixed address,
        // which the registered cases hold.
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            const SConnectionParams params = pgDatabases.create();
            fill(params);
            pg = std::make_unique<Database>(Database{params});
            registerEngine("pg", pg.get(), loadFloor<PgLoadFloor>, kRunsPerCase);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);

        int failed = 0;
        for (const std::string engine : {"sqlite", "pg"}) {
            // Having no server is not a failure: the engine is passed over without being counted.
            if (engine == "pg" && !pg)
                continue;
            // The library appends the settings to the registered name, so the result is stored as
            // load1000/window/sqlite/iterations:5/manual_time. Changing how the cases are
            // registered means changing this text too.
            const std::string n = "/iterations:" + std::to_string(kRunsPerCase) + "/manual_time";
            const std::string window = caseName("window", engine, kLoads[0]) + n,
                              floor = caseName("floor", engine, kLoads[0]) + n,
                              window2 = caseName("window", engine, kLoads[1]) + n,
                              floor2 = caseName("floor", engine, kLoads[1]) + n;
            // All four results are needed for the ratios below. A missing one is reported and
            // counted, and the other engine is still evaluated.
            if (!collector.has(window) || !collector.has(floor) || !collector.has(window2) || !collector.has(floor2)) {
                std::fprintf(stderr, "%s: a load or its floor failed\n", engine.c_str());
                ++failed;
                continue;
            }
            // Brings the counter's milliseconds to nanoseconds; the lines below divide by 1e6
            // again, and in the ratios the unit cancels out.
            const auto bestOf = [&](const std::string &name) { return collector.counter(name, "best_ms") * 1e6; };
            const double w = bestOf(window), f = bestOf(floor), w2 = bestOf(window2);
            lines.info("load1000_" + engine + "_window_best_ms", w / 1e6);
            lines.info("load1000_" + engine + "_floor_best_ms", f / 1e6);
            lines.info("load2000_" + engine + "_window_best_ms", w2 / 1e6);
            // how far the engine itself is from linear in the same run
            lines.info("load2000_vs_load1000_" + engine + "_floor", bestOf(floor2) / f);
            lines.info("load1000_" + engine + "_window_requests_per_row",
                       collector.counter(window, "requests_per_row"));
            // A window at 300 ms over a floor of 150 ms gives 2.
            lines.ratio("load1000_" + engine + "_vs_floor", w / f, 3);
            // Twice the rows at a constant cost per row gives 2; a cost that grew with the square
            // of the rows would give 4.
            lines.ratio("load2000_vs_load1000_" + engine, w2 / w, 2.2);
        }
        pg.reset();
        // Returns before anything is printed, so a run in which one engine failed gives no figures
        // for the other either.
        if (failed > 0)
            return 1;
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    lines.print();
    return 0;
}
