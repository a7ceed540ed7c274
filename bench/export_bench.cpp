// The export of the company's projected novelties to a workbook and to CSV,
// each against the floor of fetching the same rows through the engine's C
// API, and the export's peak memory as the list grows tenfold.
#include "benchdb.h"
#include "benchutil.h"

#include "DNmPrdef.h"
#include "engine.h"
#include "listexport.h"
#include "nmprdefexportlists.h"
#include "registerserver.h"
#include "schema.h"
#include "sqltext.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <variant>

using namespace Qt::StringLiterals;

namespace {

// Company 1 holds the hundred thousand novelties, company 2 the ten thousand
// of the memory comparison; fifty per header.
constexpr int kLarge = 100000;
// A tenth of kLarge, so the two peaks in main compare exactly a tenfold growth. Both sizes must
// stay multiples of kPerHeader, or the last novelties would belong to a header that fillCompany
// never inserts.
constexpr int kSmall = 10000;
constexpr int kPerHeader = 50;
// The CASE in fillCompany spells these four values again, so a change here has to be made there
// too; otherwise novelties would carry concepts with no row in NM_CONCE.
const int kConcepts[] = {1, 20, 110, 115};  // as the novelties' CASE picks them

// The benchmarks are registered with a pointer to one of these, so it has to stay alive and in
// place until RunSpecifiedBenchmarks returns.
struct Database
{
    SConnectionParams params;
    QString scratch;  // where the exports go
};

// The columns of the novelty grid, after the header's employee and contract.
const QList<TNmPrdefExportLists::Column> kColumns = {
    {u"COD_EMPL"_s, {}},   {u"NRO_CONT"_s, {}}, {u"SEC_CONC"_s, {}},   {u"COD_CONC"_s, {}},
    {u"DtfNmbConc"_s, {}}, {u"CAN_NOVE"_s, {}}, {u"VAL_CUOT"_s, {}},   {u"NUM_CUOT"_s, {}},
    {u"VAL_TOTA"_s, {}},   {u"SAL_NOVE"_s, {}}, {u"FEC_PAGO"_s, {}},   {u"FEC_REAL"_s, {}},
    {u"TIP_NOVE"_s, {}},   {u"COD_TERC"_s, {}}, {u"DtfNmbTerc"_s, {}}, {u"EST_NOVE"_s, {}}};

// Fills one company with generated rows: the single rows the novelties refer to first, then the
// headers, then the novelties. The database makes the rows itself from a recursive series, so a
// hundred thousand novelties take one statement.
void fillCompany(Engine &engine, bool pg, int company, int novelties)
{
    const auto exec = [&](const QString &sql, const QList<SParamValue> &args = {}) {
        engine.execute(SqlText::bindNamed(engine, sql, args));
    };
    const QString c = QString::number(company);
    // the rows come from a query, where a date given as a parameter or a
    // literal has no column to take its type from: PostgreSQL is told it
    const QString stamp = u"'%1'"_s.arg(SqlText::dateTimeText(QDateTime(QDate(2025, 2, 28), QTime())));
    // The same quoted text serves both engines; SQLite takes it bare.
    const QString when = pg ? u"CAST(%1 AS TIMESTAMP)"_s.arg(stamp) : stamp;
    exec(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR) VALUES (%1, 'EMPRESA', 1)"_s.arg(c));
    exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (%1, 'RV', 'RENUNCIA')"_s.arg(c));
    // The second arg fills both places marked %2, so concept 20 gets the code 20 and the name
    // CONCEPTO 20.
    for (int conc : kConcepts)
        exec(u"INSERT INTO NM_CONCE (COD_EMPR, COD_CONC, NOM_CONC) VALUES (%1, %2, 'CONCEPTO %2')"_s.arg(c).arg(conc));
    exec(
        u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (%1, 900, 'BANCO', 'POPULAR')"_s.arg(c));
    // Counts from 0 up to and including %1, which is why both callers pass the number of rows less
    // one. The bound is filled in before the SELECT is appended, since that text has a %1 of its
    // own.
    const QString series = u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "_s;
    // Company 1 gets 100000 / 50 = 2000 headers, i running from 0 to 1999: employees 20000000 to
    // 20001999 with contracts B0 to B1999. The novelties below rebuild the same pairs from i / 50.
    exec(u"INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ, FEC_DEJA) "_s
         + series.arg(novelties / kPerHeader - 1)
         + u"SELECT 'ADMIN', %2, 'A', %1, 20000000 + i, 'B' || i, 'RV', %2 FROM n"_s.arg(c, when));
    // The integer division i / 50 gives fifty consecutive novelties to one header. For i = 123
    // that is employee 20000002 and contract B2, concept 115 (123 % 4 = 3), a FEC_REAL, no
    // COD_TERC (123 % 3 = 0) and a VAL_CUOT of 1123.25. The blank after each modulo sign matters:
    // written as i %3, it would be taken by QString::arg for the third place marker.
    exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, FEC_REAL, "
         "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, EST_NOVE, "
         "ACT_USUA, ACT_HORA, ACT_ESTA) "_s
         + series.arg(novelties - 1)
         + u"SELECT %1, 3, 20000000 + i / %2, 'B' || (i / %2), "
           "CASE i % 4 WHEN 0 THEN 1 WHEN 1 THEN 20 WHEN 2 THEN 110 ELSE 115 END, i, %3, "
           "CASE WHEN i % 5 = 0 THEN NULL ELSE %3 END, 'F', 2.5, 1000.25 + i, 4, 4000.5 + i, 3000.75, "
           "CASE WHEN i % 3 = 0 THEN NULL ELSE 900 END, 'NO', 12, 'P', 'ADMIN', %3, 'A' FROM n"_s.arg(c)
               .arg(kPerHeader)
               .arg(when));
}

// Creates the schema, then fills both companies inside one transaction. The transaction is
// declared after the engine it refers to, so it is destroyed first.
void fill(const SConnectionParams &params)
{
    CreateSchema(params, true);
    auto engine = Engine::open(params, Engine::Mode::Serve);
    WriteTransaction tx(*engine);
    const bool pg = params.protocol == u"postgresql";
    fillCompany(*engine, pg, 1, kLarge);
    fillCompany(*engine, pg, 2, kSmall);
}

// The module's side: the data module's datasets over a connection, the
// header list's company condition, and the export's own lists.
class ModuleExport
{
public:
    // The data module is handed qApp, so a QApplication must exist before any ModuleExport is
    // made.
    explicit ModuleExport(const SConnectionParams &params) : m_dtm(qApp), m_lists(&m_dtm, nullptr)
    {
        m_connection.Open(params);
        m_dtm.SetRemoteServer(&m_connection);
    }

    // Rows written; raises when the export fails or is not written.
    qint64 run(int company, const QString &file)
    {
        // The company is chosen by the condition on the header dataset, not by an argument to the
        // list. Setting it on every run lets one object export company 2 and then company 1, as
        // the memory comparison does.
        m_dtm.QryNmPrdef()->SetProviderCondition(
            SExpr::compare(u"="_s, SExpr::column(u"COD_EMPR"_s), SExpr::literal(company)));
        // Declared before the lists so that it outlives them: the whole export reads under this
        // one snapshot.
        const SReadSnapshot snapshot(&m_connection);
        std::vector<ExportList> lists;
        lists.push_back(m_lists.CompanyNovelties(kColumns));
        qint64 rows = 0;
        if (ExportLists(file, lists,
                        [&rows](qint64 r) {
                            // Each call overwrites the count, so run returns the last figure
                            // reported, or 0 if the callback is never called.
                            rows = r;
                            return true;
                        })
            != ExportResult::Written)
            throw EServerError(u"the export was not written"_s);
        if (!QFile::exists(file))
            throw EServerError(u"the export left no file"_s);
        return rows;
    }

    // The company's novelties as the export hands them to its writer, each
    // cell as the workbook library takes it; read once, untimed.
    struct Cells
    {
        // Runs parallel to the entries of each row: kinds[c] describes row[c], and writerFloor
        // relies on that to pick the amount format.
        QList<ExportColumn::Kind> kinds;
        // An empty cell is the monostate, text is held as UTF-8, and amounts share double with the
        // other numbers; the kind tells them apart.
        std::vector<std::vector<std::variant<std::monostate, double, QByteArray, lxw_datetime>>> rows;
    };
    Cells cells(int company)
    {
        m_dtm.QryNmPrdef()->SetProviderCondition(
            SExpr::compare(u"="_s, SExpr::column(u"COD_EMPR"_s), SExpr::literal(company)));
        ExportList list = m_lists.CompanyNovelties(kColumns);
        Cells out;
        for (const ExportColumn &c : list.columns)
            out.kinds.append(c.kind);
        while (list.rows->next()) {
            // Every column adds one entry, empty ones included, so an entry's index is also its
            // column in the sheet.
            auto &row = out.rows.emplace_back();
            for (const ExportColumn &c : list.columns) {
                const QVariant v = ExportCellValue(c, list.rows->value(c.field));
                if (v.isNull()) {
                    // With no argument the variant takes its first alternative, the monostate,
                    // which the writer's floor skips.
                    row.emplace_back();
                } else if (c.kind == ExportColumn::Text) {
                    row.emplace_back(v.toString().toUtf8());
                } else if (c.kind == ExportColumn::Date) {
                    const QDateTime dt = v.toDateTime();
                    // The seconds are a double in the library's struct, and the braces do not
                    // accept an int there without the cast.
                    row.emplace_back(lxw_datetime{dt.date().year(), dt.date().month(), dt.date().day(),
                                                  dt.time().hour(), dt.time().minute(), double(dt.time().second())});
                } else {
                    row.emplace_back(v.toDouble());
                }
            }
        }
        return out;
    }

    // The statement the provider runs for the company, as a floor sends it.
    QByteArray statement(int company) const
    {
        // The list's own statement becomes a subquery so that its output column H_COD_EMPR can be
        // filtered from outside, whatever clauses the statement has. For company 1 the text ends
        // in WHERE q.H_COD_EMPR = 1.
        return ("SELECT * FROM (\n" + m_lists.CompanyNoveltySet()->CommandText().toUtf8()
                + "\n) q WHERE q.H_COD_EMPR = " + QByteArray::number(company));
    }

private:
    // The order of these members matters: the data module is given the address of the connection,
    // and the lists that of the data module. Members are destroyed in reverse, so neither loses
    // what it points to.
    SDCOMConnection m_connection;
    TDtmNmPrdef m_dtm;
    TNmPrdefExportLists m_lists;
};

// Connecting and setting up the data module stay outside the loop, so only the export is timed.
// ExportLists is given no format, just the file name, so the suffix is all that differs between
// the workbook and the CSV runs.
void moduleExport(benchmark::State &state, const Database *db, const char *suffix)
{
    ModuleExport module(db->params);
    const QString file = db->scratch + u"/novedades."_s + QLatin1String(suffix);
    qint64 rows = 0;
    for (auto _ : state)
        rows = module.run(1, file);
    state.counters["rows"] = double(rows);
}

void sqliteFloor(benchmark::State &state, const Database *db)
{
    // The temporary module serves only to build the text and is gone at the end of this line, so
    // its connection is not open during the measurement.
    const QByteArray sql = ModuleExport(db->params).statement(1);
    SqliteFloor floor(db->params.alias);
    sqlite3_stmt *st = floor.statement(sql.constData());
    qint64 rows = 0;
    for (auto _ : state) {
        // The counter keeps adding up over the runs, so the rows of this pass are the difference.
        const qint64 before = floor.rowsRead();
        floor.run(st);
        rows = floor.rowsRead() - before;
    }
    state.counters["rows"] = double(rows);
}

void pgFloor(benchmark::State &state, const Database *db)
{
    const QByteArray sql = ModuleExport(db->params).statement(1);
    PgFloorConnection floor(db->params);
    qint64 rows = 0;
    qint64 sink = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so releasing it counts towards the
        // floor as well.
        const PgResult r = floor.exec(sql.constData());
        for (int row = 0; row < r.rows(); ++row)
            for (int c = 0; c < r.fields(); ++c)
                sink += r.length(row, c);
        rows = r.rows();
    }
    // Keeps the compiler from dropping the loops over the cells, whose sum is used nowhere else.
    benchmark::DoNotOptimize(sink);
    state.counters["rows"] = double(rows);
}

// What the workbook library alone costs for the same cells, kept in memory:
// a sheet written in its constant-memory mode, with the export's formats,
// and closed. No caller of the library can export in less.
void writerFloor(benchmark::State &state, const ModuleExport::Cells *cells, const QString *file)
{
    const QByteArray name = QFile::encodeName(*file);
    // The options point into this array without owning it, so it has to outlive the workbooks made
    // in the loop.
    const QByteArray folder = QFile::encodeName(QFileInfo(*file).absolutePath());
    qint64 rows = 0;
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode the library flushes a row once a later one is begun, so the cells must be
        // written in ascending row order, as the loop below does.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(folder.constData());
        lxw_workbook *book = workbook_new_opt(name.constData(), &options);
        if (!book)
            throw EServerError(u"the floor's workbook could not be made"_s);
        // Formats belong to their workbook and are freed with it, so they are made anew in each
        // pass.
        lxw_format *amount = workbook_add_format(book);
        format_set_num_format(amount, "#,##0.00");
        lxw_format *date = workbook_add_format(book);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Novedades");
        lxw_error failed = LXW_NO_ERROR;
        // Remembers the first error and ignores later ones, which may just follow from it.
        const auto keep = [&failed](lxw_error e) {
            if (failed == LXW_NO_ERROR)
                failed = e;
        };
        // Row 0 is left blank; the data starts on the second row of the sheet.
        lxw_row_t r = 1;
        for (const auto &row : cells->rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                const auto col = lxw_col_t(c);
                // An empty cell matches none of the three branches and writes nothing, while its
                // column number is still passed over.
                if (const double *n = std::get_if<double>(&row[c]))
                    keep(worksheet_write_number(sheet, r, col, *n,
                                                cells->kinds[c] == ExportColumn::Amount ? amount : nullptr));
                else if (const QByteArray *t = std::get_if<QByteArray>(&row[c]))
                    keep(worksheet_write_string(sheet, r, col, t->constData(), nullptr));
                else if (const lxw_datetime *d = std::get_if<lxw_datetime>(&row[c]))
                    keep(worksheet_write_datetime(sheet, r, col, const_cast<lxw_datetime *>(d), date));
            }
            ++r;
        }
        // Closing is what assembles the file and frees the workbook, so it is done even after a
        // failed write, and the error is raised afterwards.
        keep(workbook_close(book));
        if (failed != LXW_NO_ERROR)
            throw EServerError(u"the floor's workbook failed: %1"_s.arg(QString::fromUtf8(lxw_strerror(failed))));
        rows = qint64(cells->rows.size());
    }
    state.counters["rows"] = double(rows);
}

// The peak resident memory of one export, from a reset of the high-water
// mark (Linux); 0 when the mark cannot be reset or read.
double peakMegabytes(ModuleExport &module, int company, const QString &file, qint64 expected)
{
    // Writing 5 to this file sets the process's high-water mark back to its current resident size,
    // not to zero.
    QFile reset(u"/proc/self/clear_refs"_s);
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return 0;
    // QFile buffers the byte, and closing sends it to the kernel; this has to happen before the
    // export starts, or the mark would be reset too late.
    reset.close();
    if (module.run(company, file) != expected)
        throw EServerError(u"the export for the peak wrote another number of rows"_s);
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line gives the mark in kB after a label of six characters, with padding between. A
        // value of 204800 kB comes back as 200.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    // Without such a line the answer is 0, which main treats as no measurement.
    return 0;
}

// Registers both exports and the matching floor for one engine. The names are the keys by which
// main finds the times again, so a change here must be repeated there.
void registerEngine(const std::string &engine, const Database *db, bool pg, int iterations)
{
    // A fixed number of iterations makes the benchmark library append it to the name, as in
    // export/csv/pg/iterations:3.
    const auto timed = [iterations](benchmark::internal::Benchmark *b) {
        b->Unit(benchmark::kMillisecond)->Iterations(iterations);
    };
    timed(benchutil::Register("export/xlsx/" + engine, moduleExport, db, "xlsx"));
    timed(benchutil::Register("export/csv/" + engine, moduleExport, db, "csv"));
    // Both floors are registered under the same pattern, so main can compare either engine in the
    // same way.
    if (pg)
        timed(benchutil::Register("export/fetch_floor/" + engine, pgFloor, db));
    else
        timed(benchutil::Register("export/fetch_floor/" + engine, sqliteFloor, db));
}

}  // namespace

int main(int argc, char **argv)
{
    // Lets the program run without a display, yet respects a platform already chosen. It has to
    // come before the QApplication, which reads the variable when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchutil::InitializeInterleaved(&argc, argv);
    RegisterAppServer();
    benchutil::Lines lines;
    try {
        // Declared ahead of everything that uses its files, so the directory is removed after
        // those objects are gone.
        QTemporaryDir dir;
        const Database sqlite{SConnectionParams{u"sqlite"_s, dir.filePath(u"bench.db"_s)}, dir.path()};
        fill(sqlite.params);

        // Memory first, while nothing else is held: a first export warms
        // the caches, then the peaks of ten and of a hundred thousand rows.
        double peaks[2][2] = {};  // [xlsx, csv][10k, 100k]
        {
            // The inner block closes this module and its connection before the timed runs begin.
            ModuleExport module(sqlite.params);
            const QString files[2] = {dir.filePath(u"peak.xlsx"_s), dir.filePath(u"peak.csv"_s)};
            for (int f = 0; f < 2; ++f) {
                module.run(2, files[f]);
                // Within a format the small company goes first: memory still resident after the
                // large export would otherwise count towards the small peak.
                peaks[f][0] = peakMegabytes(module, 2, files[f], kSmall);
                peaks[f][1] = peakMegabytes(module, 1, files[f], kLarge);
            }
        }

        registerEngine("sqlite", &sqlite, false, 3);
        // The benchmark receives the address of these cells, so they must live until the run is
        // over. They are read through SQLite alone and serve as the writer's floor for both
        // engines.
        const ModuleExport::Cells cells = ModuleExport(sqlite.params).cells(1);
        if (cells.rows.size() != size_t(kLarge))
            throw EServerError(u"the writer's floor read %1 rows"_s.arg(cells.rows.size()));
        const QString floorFile = dir.filePath(u"floor.xlsx"_s);
        benchutil::Register("export/xlsx_writer_floor", writerFloor, &cells, &floorFile)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        BenchPgDatabases pgDatabases("cnmx");
        // Stays null when PostgreSQL is not enabled. The heap object keeps its address after this
        // block, which the registered benchmarks depend on.
        std::unique_ptr<Database> pg;
        if (pgDatabases.enabled()) {
            const SConnectionParams params = pgDatabases.create();
            fill(params);
            pg = std::make_unique<Database>(Database{params, dir.path()});
            registerEngine("pg", pg.get(), true, 3);
        }

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        // Both names are tried even if PostgreSQL was not registered; the has checks then leave
        // its info lines out.
        for (const std::string engine : {"sqlite", "pg"}) {
            // Must match the 3 passed to registerEngine and to the writer's floor, or none of the
            // names below would be found.
            const std::string n = "/iterations:3";
            const std::string floor = "export/fetch_floor/" + engine + n;
            for (const std::string format : {"xlsx", "csv"}) {
                const std::string module = "export/" + format + "/" + engine + n;
                // Times are taken as nanoseconds: 2500000000 is reported as 2500 ms.
                if (collector.has(module) && collector.has(floor))
                    lines.info("export_" + format + "_100k_" + engine + "_ms", collector.time(module) / 1e6);
                lines.floorRatio(collector, "export_" + format + "_100k_vs_fetch_floor_" + engine, module, floor, 3);
            }
            if (collector.has(floor))
                lines.info("export_fetch_floor_100k_" + engine + "_ms", collector.time(floor) / 1e6);
            // how near the target any caller of the workbook library can come
            const std::string writer = "export/xlsx_writer_floor/iterations:3";
            // Both times are in the same unit, so the ratio needs no conversion.
            if (collector.has(writer) && collector.has(floor))
                lines.info("export_xlsx_writer_alone_vs_fetch_floor_" + engine,
                           collector.time(writer) / collector.time(floor));
            // and what the module adds to it (its reads, and reading the workbook back)
            const std::string xlsx = "export/xlsx/" + engine + n;
            if (collector.has(writer) && collector.has(xlsx))
                lines.info("export_xlsx_100k_vs_writer_alone_" + engine, collector.time(xlsx) / collector.time(writer));
        }
        const std::string writer = "export/xlsx_writer_floor/iterations:3";
        if (collector.has(writer))
            lines.info("export_xlsx_writer_alone_100k_ms", collector.time(writer) / 1e6);
        else
            lines.fail("the workbook library's floor did not run");
        // The two small peaks are the divisors below, so a 0 from peakMegabytes must not get past
        // this point.
        if (peaks[0][0] > 0 && peaks[1][0] > 0) {
            lines.info("export_xlsx_peak_10k_mb", peaks[0][0]);
            lines.info("export_xlsx_peak_100k_mb", peaks[0][1]);
            lines.info("export_csv_peak_10k_mb", peaks[1][0]);
            lines.info("export_csv_peak_100k_mb", peaks[1][1]);
            // Flat memory gives a ratio near 1: for instance 60 MB for ten thousand rows and 75 MB
            // for a hundred thousand make 1.25, where growth in step with the rows would approach
            // 10.
            lines.ratio("export_csv_peak_100k_vs_10k", peaks[1][1] / peaks[1][0], 1.5);
            lines.ratio("export_peak_100k_vs_10k", peaks[0][1] / peaks[0][0], 1.5);
        } else {
            lines.fail("the peak memory could not be read from /proc/self");
        }
        pg.reset();
        return lines.finish(collector);
    } catch (const Exception &e) {
        // Failures raised while filling, measuring or reporting end here with exit code 1;
        // otherwise the code comes from finish.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
