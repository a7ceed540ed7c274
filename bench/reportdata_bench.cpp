// The projection report of 1,000 headers with 10 novelties and 3 periods
// each, built by the data module on SQLite and written to PDF, its time split
// in two: the data (the header list read, and for each header the detail
// lists re-queried and every calculated name looked up, all inside the
// datasets' own calls) and the rest, the layout and drawing. The data part is
// set against its floor: the same statements issued directly through
// SQLite's C API, each row's columns read as a program keeps them.
#include "benchdb.h"
#include "benchutil.h"

#include "DNmPrdef.h"
#include "DNmPrdefReport.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "demodata.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "registerserver.h"
#include "schema.h"
#include "session/application.h"
#include "session/globals.h"

#include <QApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

namespace {

constexpr int kHeaders = 1000;
constexpr int kNovelties = 10;
constexpr int kPeriods = 3;
constexpr int kCompany = 1;

// Both globals are set before any case is registered: makeDatabase fills the connection and main
// sets the PDF path. The cases only read them, and each run of the report writes to the same path
// again.
SConnectionParams g_params;
QString g_pdf;

// --- set-up -----------------------------------------------------------

// The demo's company 1 with exactly 1,000 headers, each given 10 novelties
// (concept and third party, so both names are looked up) and 3 periods.
void makeDatabase(const QString &file)
{
    g_params.protocol = u"sqlite"_s;
    g_params.alias = file;
    CreateSchema(g_params, true);
    DemoOptions options = DemoOptions::ofSize(2 * kHeaders);
    // Set after ofSize, so the header count is kHeaders whatever ofSize chose for it. The count is
    // checked below, once the rows exist.
    options.headers = kHeaders;
    FillDemo(g_params, options);

    auto engine = Engine::open(g_params, Engine::Mode::Maintain);
    const auto column = [&](const QString &sql) {
        QList<QVariant> values;
        for (const SRow &r : engine->query({sql, {}}).rows)
            values.append(r[0]);
        return values;
    };
    // The ORDER BY makes the choice by position further down repeatable: for the same demo data,
    // an index always gives the same concept and the same party.
    const QList<QVariant> concepts = column(u"SELECT COD_CONC FROM NM_CONCE WHERE COD_EMPR = 1 ORDER BY COD_CONC"_s);
    const QList<QVariant> parties = column(u"SELECT COD_TERC FROM GN_TERCE WHERE COD_EMPR = 1 ORDER BY COD_TERC"_s);
    const QList<SRow> headers =
        engine->query({u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 1"_s, {}}).rows;
    // Any other count stops the set-up, because main divides the requests by kHeaders and a
    // different number of headers would falsify that figure.
    if (headers.size() != kHeaders)
        throw Exception(u"the demo made %1 headers"_s.arg(headers.size()));

    // Builds the placeholder list in the engine's own notation, counted from 1: marks(3) joins
    // placeholders 1, 2 and 3 with commas.
    const auto marks = [&](int n) {
        QStringList m;
        for (int i = 1; i <= n; ++i)
            m.append(engine->placeholder(i));
        return m.join(u", "_s);
    };
    // The 21 columns, the 21 marks and the values in the loop below match by position alone, so a
    // column added here needs a mark and a value in the same place.
    const QString novelty = u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, "
                            "FEC_PAGO, FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, "
                            "ABR_APLI, SEC_APLI, EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES (%1)"_s.arg(marks(21));
    // Bound by position like the novelties, but its 14 columns have another order: the concept is
    // seventh here and fifth there.
    const QString period =
        u"INSERT INTO NM_PRPAN (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, "
        "COD_CONC, DIA_ACUM, SEC_EMPL, PER_DISF, FEC_PAGO, FEC_CAU1, FEC_CAU2, OBS_ERVA) VALUES (%1)"_s.arg(marks(14));
    const QDateTime day(QDate(2024, 3, 15), QTime(0, 0));
    // One transaction holds the deletes and the 13,000 inserts (1,000 headers with 10 novelties
    // and 3 periods), so SQLite does not commit after every row. Being declared after engine, it
    // is destroyed before it.
    WriteTransaction tx(*engine);
    // The demo's own detail rows go first, so each header ends up with exactly the rows inserted
    // below.
    engine->execute({u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1"_s, {}});
    engine->execute({u"DELETE FROM NM_PRPAN WHERE COD_EMPR = 1"_s, {}});
    for (int h = 0; h < headers.size(); ++h) {
        const QVariant empl = headers[h][0], cont = headers[h][1];
        // The concept and the party move on by one with each novelty and with each header,
        // wrapping at the end of their lists, so neighbouring rows ask for different names.
        // SEC_CONC runs from 1 to 10 and keeps a header's novelties apart even if a concept comes
        // round again.
        for (int i = 0; i < kNovelties; ++i) {
            // Amounts vary from 100,000 to 599,000 in steps of 1,000: header 2 with novelty 3
            // gives 2 * 7 + 3 = 17, so 117,000.
            const double value = 100000.0 + 1000.0 * ((h * 7 + i) % 500);
            engine->execute({novelty,
                             {qlonglong(kCompany),
                              0ll,
                              empl,
                              cont,
                              concepts[(h + i) % concepts.size()],
                              qlonglong(i + 1),
                              day,
                              day,
                              u"V"_s,
                              1.0,
                              value,
                              1ll,
                              value,
                              value,
                              parties[(h + i) % parties.size()],
                              u"US"_s,
                              QVariant(),
                              u"D"_s,
                              u"ADMIN"_s,
                              day,
                              u"A"_s}});
        }
        // The periods go back five years at a time without gap or overlap: the first runs from
        // 2019-03-15 to 2024-03-14, the second from 2014-03-15 to 2019-03-14.
        for (int i = 0; i < kPeriods; ++i)
            engine->execute(
                {period,
                 {u"ADMIN"_s, day, u"A"_s, qlonglong(kCompany), empl, cont, concepts[(h + i) % concepts.size()], 15.0,
                  qlonglong(i + 1), qlonglong(i + 1), day, day.addYears(-5 * (i + 1)), day.addYears(-5 * i).addDays(-1),
                  u"QUINQUENIO %1"_s.arg(i + 1)}});
    }
}

// --- the module ---------------------------------------------------------

// Passes every call on and adds the time spent in it: what the datasets do
// when the engine moves them or reads a field.
class TimedDataset : public IReportDataset
{
public:
    // Keeps a pointer to the dataset and a reference to the caller's sum, owning neither, so both
    // must outlive this object. Several wrappers can share one sum.
    TimedDataset(IReportDataset *inner, std::chrono::nanoseconds &spent) : m_inner(inner), m_spent(spent) {}

    template<typename F>
    std::invoke_result_t<F> timed(F f) const
    {
        // The time is added in a destructor, which runs after f's result has been made and also
        // when f throws. This lets one template serve calls that return a value and calls that
        // return nothing.
        struct Add
        {
            std::chrono::steady_clock::time_point start;
            std::chrono::nanoseconds &spent;
            ~Add() { spent += std::chrono::steady_clock::now() - start; }
        } add{std::chrono::steady_clock::now(), m_spent};
        return f();
    }

    // Passed on without timing, so what little it costs counts as rendering.
    QString name() const override { return m_inner->name(); }
    void first() override
    {
        timed([&] { m_inner->first(); });
    }
    void next() override
    {
        timed([&] { m_inner->next(); });
    }
    bool eof() const override
    {
        return timed([&] { return m_inner->eof(); });
    }
    int rowCount() const override
    {
        return timed([&] { return m_inner->rowCount(); });
    }
    QVariant value(const QString &f) const override
    {
        return timed([&] { return m_inner->value(f); });
    }
    QString displayText(const QString &f) const override
    {
        return timed([&] { return m_inner->displayText(f); });
    }
    void masterRowEntered() override
    {
        timed([&] { m_inner->masterRowEntered(); });
    }

private:
    IReportDataset *m_inner;
    // A reference, so the const methods can add to the sum without the member being mutable.
    std::chrono::nanoseconds &m_spent;
};

// Stands in for the window the module reports to: it answers with a fixed user and drops the
// record counts the window would show in its labels.
class NoWindow final : public IDtmNmPrdefHost
{
public:
    QString CodiUsua() const override { return u"ADMIN"_s; }
    void SetLblNroRegistros(const QString &) override {}
    void SetLblRegPA(const QString &) override {}
};

void moduleReport(benchmark::State &state)
{
    // Everything up to the loop is done once and is in neither time. The connection and the host
    // are declared before the module that uses them, so they are destroyed after it.
    SDCOMConnection conn;
    conn.Open(g_params);
    NoWindow window;
    TDtmNmPrdef dtm(nullptr);
    dtm.SetRemoteServer(&conn);
    dtm.SetHost(&window);
    Application::SetTag(kCompany);
    SClientDataSet *list = dtm.QryNmPrdef();
    // Restricts the list to one company, the same filter kList applies in the floor, so both read
    // the same headers.
    list->SetProviderCondition(SExpr::compare(u"="_s, SExpr::column(u"COD_EMPR"_s), SExpr::literal(kCompany)));
    dtm.QryGnEmpre()->ParamByName(u"P_COD_EMPR"_s)->SetAsSmallInt(kCompany);
    dtm.QryGnEmpre()->Open();

    TfrxEstandar &report = *dtm.frxEstandar();
    std::chrono::nanoseconds data{0};
    // Owns the wrappers, while the engine is given bare pointers. Each wrapper has its own
    // allocation, so those pointers stay good when the vector grows, and the engine, declared
    // later, is destroyed first.
    std::vector<std::unique_ptr<TimedDataset>> timed;
    ReportEngine engine(report.Template());
    for (IReportDataset *ds : report.DataSets()) {
        // Every dataset of the report writes to the same sum, so data is the time of all of them
        // together.
        timed.push_back(std::make_unique<TimedDataset>(ds, data));
        engine.addDataset(timed.back().get());
    }
    engine.setVariableHandler(report.VariableHandler());

    std::chrono::nanoseconds total{0};
    qint64 requests = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The list as the window first shows it: open on its first packet,
        // with its names not yet worked out.
        conn.ResetRequestCount();
        // The scroll handler is taken off while the list opens, so its work is not done at that
        // point, and is put back before the export starts. Leaving it on would open the list in a
        // different state from the one described above.
        list->AfterScroll = nullptr;
        list->Close();
        list->Open();
        list->AfterScroll = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterScroll, &dtm);
        // These calls go straight to the list and not through a TimedDataset, so their time has to
        // be added by hand. It is also part of total, which keeps it out of the render time.
        data += std::chrono::steady_clock::now() - start;
        {
            // as TfrxEstandar::ExportPdf runs it: its reads in one state
            const auto snapshot = report.ReadSnapshot();
            // The engine reaches the data only through the wrappers, so data grows during this
            // call by what the datasets take, and the rest of the call is layout and drawing.
            if (!engine.exportPdf(g_pdf, TfrxEstandar::PdfExport()))
                state.SkipWithError("the report was cancelled");
        }
        // The inner scope has already ended the snapshot. Taking and ending it are in total but
        // not in data, so both count as rendering.
        total += std::chrono::steady_clock::now() - start;
        requests += conn.RequestCount();
    }
    // The sums run over all iterations, so each is divided to give the figure of one report: 6
    // seconds of data over 3 runs gives a data_ms of 2,000.
    const double n = double(state.iterations());
    state.counters["data_ms"] = std::chrono::duration<double, std::milli>(data).count() / n;
    state.counters["render_ms"] = std::chrono::duration<double, std::milli>(total - data).count() / n;
    state.counters["requests"] = double(requests) / n;
    state.counters["rows"] = double(list->RecordCount());
}

// --- the floor ----------------------------------------------------------

const char *kList = "select * from nm_prdef WHERE COD_EMPR = ?1";
const char *kEmployee = "SELECT NOM_EMPL, APE_EMPL,COD_INTE FROM BI_EMPLE WHERE COD_EMPR= ?1 AND COD_EMPL= ?2";
const char *kReason = "SELECT COD_MDEJ,NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR= ?1 AND COD_MDEJ= ?2";
// Both detail lists are found by the header's company, employee and contract, so floorData can
// bind them in one loop.
const char *kNoveltyRows = "SELECT * FROM NM_PRNOV WHERE COD_EMPR= ?1 AND COD_EMPL= ?2 AND NRO_CONT= ?3";
const char *kPeriodRows = "SELECT * FROM NM_PRPAN WHERE COD_EMPR= ?1 AND COD_EMPL= ?2 AND NRO_CONT= ?3";
const char *kConcept = "SELECT COD_EMPR, COD_CONC, NOM_CONC, RES_SALD, CAP_COMO, EXI_CCOS, EXI_TERC, VAL_MAXI, "
                       "VAL_MINI FROM NM_CONCE WHERE COD_EMPR = ?1 AND COD_CONC = ?2 ORDER BY NOM_CONC";
const char *kParty = "SELECT COD_TERC,NOM_TERC,APE_TERC FROM GN_TERCE WHERE COD_EMPR= ?1 AND COD_TERC= ?2";

// Per header: its employee's and reason's names, both lists, and per row the
// names of its concept and third party.
void floorData(benchmark::State &state)
{
    SqliteFloor floor(g_params.alias);
    sqlite3_stmt *list = floor.statement(kList);
    sqlite3_stmt *employee = floor.statement(kEmployee);
    sqlite3_stmt *reason = floor.statement(kReason);
    sqlite3_stmt *novelties = floor.statement(kNoveltyRows);
    sqlite3_stmt *periods = floor.statement(kPeriodRows);
    sqlite3_stmt *conceptName = floor.statement(kConcept);
    sqlite3_stmt *party = floor.statement(kParty);
    // The concept's position depends on the list the row comes from: column 4 in a novelty, column
    // 6 in a period.
    const auto lookConcept = [&](sqlite3_stmt *row, int column) {
        sqlite3_bind_int(conceptName, 1, kCompany);
        sqlite3_bind_int(conceptName, 2, sqlite3_column_int(row, column));
        return floor.run(conceptName);
    };
    // seen adds up what the runs return, only so that the work has a result; headers counts the
    // list's rows for the counter.
    qint64 seen = 0, headers = 0;
    for (auto _ : state) {
        sqlite3_bind_int(list, 1, kCompany);
        // The list is still being stepped while the statements inside run, which works because
        // each is a statement of its own. A header with 10 novelties and 3 periods costs 27
        // statements: two names, two lists, 13 concepts and 10 parties.
        seen += floor.run(list, [&](sqlite3_stmt *h) {
            ++headers;
            sqlite3_bind_int(employee, 1, kCompany);
            // Columns 4, 5 and 6 of the header are used as employee, contract and reason. The
            // select takes all columns, so these positions follow the table's own order and must
            // change with it.
            sqlite3_bind_double(employee, 2, sqlite3_column_double(h, 4));
            seen += floor.run(employee);
            sqlite3_bind_int(reason, 1, kCompany);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how
            // long the row's own pointer stays valid. A NULL column gives a null pointer, which
            // binds NULL and matches no row.
            sqlite3_bind_text(reason, 2, reinterpret_cast<const char *>(sqlite3_column_text(h, 6)), -1,
                              SQLITE_TRANSIENT);
            seen += floor.run(reason);
            for (sqlite3_stmt *details : {novelties, periods}) {
                sqlite3_bind_int(details, 1, kCompany);
                sqlite3_bind_double(details, 2, sqlite3_column_double(h, 4));
                sqlite3_bind_text(details, 3, reinterpret_cast<const char *>(sqlite3_column_text(h, 5)), -1,
                                  SQLITE_TRANSIENT);
            }
            seen += floor.run(novelties, [&](sqlite3_stmt *n) {
                seen += lookConcept(n, 4);
                sqlite3_bind_int(party, 1, kCompany);
                sqlite3_bind_double(party, 2, sqlite3_column_double(n, 14));
                seen += floor.run(party);
            });
            seen += floor.run(periods, [&](sqlite3_stmt *p) { seen += lookConcept(p, 6); });
        });
    }
    // Keeps the compiler from treating the sum, and with it the reads, as unused.
    benchmark::DoNotOptimize(seen);
    state.counters["rows"] = double(headers) / double(state.iterations());
}

// --- running --------------------------------------------------------------

// The full name of the case that ran under prefix, empty when none did.
std::string caseNamed(const benchutil::Collector &c, const std::string &prefix)
{
    // The library appends its settings to a registered name, such as "/iterations:3", so the case
    // is found by how its name begins. The first match is returned.
    for (const auto &[name, time] : c.times) {
        if (name.rfind(prefix, 0) == 0)
            return name;
    }
    return {};
}

}  // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when it is constructed. A value
    // already in the environment is replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SysUtils::PinLocalTimeZone();
    // Qt is shown the program name alone, which leaves the benchmark flags for Initialize.
    // QApplication keeps a reference to this count, so it has to live as long as app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    RegisterAppServer();
    gStNombProg = u"ZNmPrdef"_s;
    benchmark::Initialize(&argc, argv);

    // Declared outside the try block because the directory is deleted with the object, and the
    // database and the PDF in it are needed until the cases have run.
    QTemporaryDir dir;
    try {
        makeDatabase(dir.filePath(u"report.db"_s));
    } catch (const Exception &e) {
        std::fprintf(stderr, "set-up failed: %s\n", e.what());
        return 1;
    }
    g_pdf = dir.filePath(u"report.pdf"_s);

    // The report takes seconds; a few runs are enough.
    benchutil::Register("report_1000/module", moduleReport)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchutil::Register("report_1000/data_floor", floorData)->MinTime(0.5)->Unit(benchmark::kMillisecond);
    benchutil::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    benchutil::Lines lines;
    const std::string module = caseNamed(collector, "report_1000/module");
    const std::string floor = caseNamed(collector, "report_1000/data_floor");
    // A filter on the command line can leave out either case, and the ratio needs both. The
    // figures of the module alone are still given further down.
    if (!module.empty() && !floor.empty() && lines.stands(collector, module, floor)) {
        const double dataMs = collector.counter(module, "data_ms");
        // The collector's time is divided by 1e6 to bring it to milliseconds, the unit data_ms
        // already has: 120 ms of data over a floor of 60 ms gives a ratio of 2.
        const double floorMs = collector.time(floor) / 1e6;
        lines.ratio("report_data_vs_sqlite_floor", dataMs / floorMs, 3);
        lines.info("report_data_floor_ms", floorMs);
    }
    if (!module.empty()) {
        lines.info("report_data_ms", collector.counter(module, "data_ms"));
        lines.info("report_render_ms", collector.counter(module, "render_ms"));
        lines.info("report_requests_per_header", collector.counter(module, "requests") / kHeaders);
    }
    const int status = lines.finish(collector);
    benchmark::Shutdown();
    return status;
}
