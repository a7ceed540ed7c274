// The projection report of N headers with 10 novelties and 3 periods each,
// to PDF. Rows are generated on the fly, so what is timed and measured is the
// report engine: its layout and drawing against the same page contents drawn
// straight onto a QPdfWriter, and its peak memory as the report grows.
#include "benchutil.h"

#include "preparedreport.h"
#include "reportdataset.h"
#include "reportengine.h"
#include "reportfonts.h"

#include "core/exceptions.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Times the report engine from generated rows to a PDF file, its layout alone, and the drawing of
// pages prepared beforehand, next to a floor that replays those same pages with plain painter
// calls. Data feeds four generated datasets to a ReportEngine, and each header row passes its
// number to the detail lists, so their rows match it. The prepared pages are built once and shared
// by the two drawing cases. Peak memory is measured before any benchmark runs, because pages kept
// for the drawing cases would raise it.
constexpr int Novelties = 10;
constexpr int Periods = 3;

// A dataset whose rows are computed from their number.
class GeneratedDataset : public IReportDataset
{
public:
    using Value = std::function<QVariant(int row, const QString &field)>;
    // Only the row count and the function are kept. Each value is computed again whenever it is
    // asked for, so the dataset's memory does not grow with its rows.
    GeneratedDataset(QString name, int rows, Value value)
        : m_name(std::move(name)), m_rows(rows), m_value(std::move(value))
    {}

    // Only the header dataset sets this. It stays empty in the others, which is why
    // masterRowEntered tests it before calling.
    std::function<void(int row)> onMasterRow;
    int owner = 0;  // the header whose list this is

    QString name() const override { return m_name; }
    // Rewinding is what lets the same few detail rows be replayed under every header, and one
    // dataset serve several runs.
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    // With 3 rows, eof turns true after the third next(), when m_row is 3. value() does not check
    // the range, so it is meant for rows before that point.
    bool eof() const override { return m_row >= m_rows; }
    int rowCount() const override { return m_rows; }
    QVariant value(const QString &field) const override { return m_value(m_row, field); }
    QString displayText(const QString &field) const override { return ReportFormat::plainText(value(field)); }
    void masterRowEntered() override
    {
        if (onMasterRow)
            onMasterRow(m_row);
    }

private:
    QString m_name;
    int m_rows;
    Value m_value;
    int m_row = 0;
};

QByteArray logo()
{
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor(20, 70, 140));
    QPainter p(&image);
    p.fillRect(QRect(20, 20, 120, 60), QColor(240, 190, 30));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The four datasets of the projection report for `headers` headers.
class Data
{
public:
    // The functions capture this, so a Data must stay where it was built: a copy's functions would
    // still read the first object. For 1,000 headers the detail lists stand for 10,000 novelties
    // and 3,000 periods, though none of them is stored.
    explicit Data(int headers)
        : header(u"QryNmPrdef"_s, headers, [](int row, const QString &f) { return headerValue(row, f); }),
          company(u"QryGnEmpre"_s, 1, [this](int, const QString &f) { return companyValue(f); }),
          novelty(u"frxDBQryNmprNov"_s, Novelties, [this](int row, const QString &f) { return noveltyValue(row, f); }),
          period(u"frxDBqryNmPrpan"_s, Periods, [this](int row, const QString &f) { return periodValue(row, f); }),
          m_logo(logo())
    {
        // Links details to their header: on header row 5 both lists get owner 5, and all three
        // then give COD_EMPL as 1000005.
        header.onMasterRow = [this](int row) {
            novelty.owner = row;
            period.owner = row;
        };
    }

    // The engine receives plain pointers to the datasets, so this object must outlive it. Callers
    // declare the Data before the engine for that reason.
    void bind(ReportEngine &engine)
    {
        for (IReportDataset *ds : std::initializer_list<IReportDataset *>{&header, &company, &novelty, &period})
            engine.addDataset(ds);
        // Returning false for any other name leaves value untouched and tells the engine that the
        // variable was not supplied here.
        engine.setVariableHandler([](const QString &name, QVariant &value) {
            if (name == u"gStNomProg")
                value = u"ZNmPrdef"_s;
            else if (name == u"gStCodUsua")
                value = u"ADMIN"_s;
            else
                return false;
            return true;
        });
        engine.setCurrencyFormat(CurrencyFormat{});
    }

    GeneratedDataset header, company, novelty, period;

private:
    // Needs nothing but the row number, hence static. A field name not listed gives an invalid
    // QVariant, as in the three functions below.
    static QVariant headerValue(int row, const QString &f)
    {
        if (f == u"COD_EMPL")
            return 1000000.0 + row;
        // Pads the number with zeros to six digits: row 42 gives CT-000042.
        if (f == u"NRO_CONT")
            return u"CT-%1"_s.arg(row, 6, 10, QChar(u'0'));
        if (f == u"DtfApeEmpleado")
            return u"APELLIDO%1 SEGUNDO "_s.arg(row);
        if (f == u"DtfNmbEmpleado")
            return u"NOMBRE%1"_s.arg(row);
        // Seven codes repeat in turn, so row 9 gives R2. The description below uses the same
        // remainder and therefore always fits its code.
        if (f == u"COD_MDEJ")
            return u"R%1"_s.arg(row % 7);
        if (f == u"DtfNomDeja")
            return u"MOTIVO DE RETIRO %1"_s.arg(row % 7);
        // Days stop at 28 so that the date exists in every month. Row 30 gives month 7 and day 3,
        // that is 2024-07-03.
        if (f == u"FEC_DEJA")
            return QDateTime(QDate(2024, 1 + row % 12, 1 + row % 28), QTime(0, 0));
        return {};
    }
    QVariant companyValue(const QString &f) const
    {
        if (f == u"NOM_EMPR")
            return u"COMERCIALIZADORA ANDINA DE SERVICIOS S.A."_s;
        if (f == u"NIT_EMPR")
            return 900123456.0;
        if (f == u"BMP_REPO")
            return m_logo;
        return {};
    }
    QVariant noveltyValue(int n, const QString &f) const
    {
        if (f == u"COD_EMPL")
            return 1000000.0 + novelty.owner;
        if (f == u"COD_CONC")
            return 100 + n;
        if (f == u"DtfNmbConc")
            return u"CONCEPTO DE NOMINA %1"_s.arg(100 + n);
        if (f == u"CAN_NOVE")
            return 1.0 + n;
        // The three amounts agree with each other: for n = 2, VAL_CUOT is 3703.5, NUM_CUOT is 3
        // and VAL_TOTA is their product, 11110.5.
        if (f == u"VAL_CUOT")
            return 1234.5 * (n + 1);
        if (f == u"NUM_CUOT")
            return n + 1;
        if (f == u"VAL_TOTA")
            return 1234.5 * (n + 1) * (n + 1);
        if (f == u"SAL_NOVE")
            return 100.0 * n;
        if (f == u"FEC_PAGO" || f == u"FEC_REAL")
            return QDateTime(QDate(2024, 2, 15), QTime(0, 0));
        if (f == u"TIP_NOVE")
            return u"V"_s;
        if (f == u"COD_TERC")
            return 800100200.0 + n;
        if (f == u"DtfNmbTerc")
            return u"TERCERO %1"_s.arg(n);
        if (f == u"EST_NOVE")
            return u"D"_s;
        return {};
    }
    QVariant periodValue(int n, const QString &f) const
    {
        if (f == u"COD_EMPL")
            return 1000000.0 + period.owner;
        // Period codes run from 300 to 302 and novelty codes from 100 to 109, so the two lists
        // never share one.
        if (f == u"COD_CONC")
            return 300 + n;
        if (f == u"DtfNmbConce")
            return u"PRIMA %1"_s.arg(300 + n);
        if (f == u"DIA_ACUM")
            return 15.0 + n;
        if (f == u"DIA_TOMT" || f == u"DIA_TOMD")
            return 2.0;
        // One test serves every date column of this list, each a first of January: n = 2 gives
        // 2022-01-01.
        if (f.startsWith(u"FEC_"))
            return QDateTime(QDate(2020 + n, 1, 1), QTime(0, 0));
        if (f == u"SEC_EMPL" || f == u"PER_DISF" || f == u"SEC_APLI")
            return n + 1;
        if (f == u"OBS_ERVA")
            return u"PERIODO %1"_s.arg(n);
        return {};
    }

    // Encoded once per Data, so drawing and compressing the picture stay out of the timed loops.
    QByteArray m_logo;
};

// The file is read on the first call only; later calls get a copy of the loaded template.
ReportTemplate projectionTemplate()
{
    static const ReportTemplate t = ReportTemplate::load(u":/report/frxEstandar.json"_s);
    return t;
}

// The directory is static, so it lasts until the program ends and is then removed with its files.
// The same name gives the same path, so each iteration writes over the last file.
QString scratchFile(const char *name)
{
    static QTemporaryDir dir;
    return dir.filePath(QString::fromLatin1(name));
}

// The floor: the prepared pages flattened into device pixels and fonts made
// up front, then drawn with nothing but QPainter calls.
struct Floor
{
    // One flat record serves all four kinds, and only the members of its own kind are filled. Font
    // stays -1 unless the kind is Text, so it may be used as an index only there.
    struct Op
    {
        enum Kind { Text, Line, Fill, Image } kind;
        int font = -1;
        QColor color;
        QPointF at;
        QString text;
        QLineF line;
        qreal width = 0;
        QRectF rect;
        QImage image;
    };
    std::vector<QFont> fonts;
    std::vector<std::vector<Op>> pages;
    QSizeF pageSize;

    explicit Floor(const PreparedReport &report)
    {
        // Page positions are in millimetres: 1200 dots per inch over 25.4 gives about 47.24 dots
        // per millimetre, so 10 mm become about 472. The 1200 must equal the resolution set in
        // draw.
        const qreal px = 1200 / 25.4;
        std::vector<FontStyle> styles;
        // Needs a report with at least one page. The size of the first is used for all of them.
        pageSize = report.pages.front().size;
        for (const ReportPage &page : report.pages) {
            std::vector<Op> ops;
            for (const PageItem &item : page.items) {
                if (const auto *t = std::get_if<PageText>(&item)) {
                    // styles and fonts grow together, so a position found in one is valid in the
                    // other, and each distinct style makes a single font.
                    auto it = std::find(styles.begin(), styles.end(), t->font);
                    if (it == styles.end()) {
                        styles.push_back(t->font);
                        fonts.push_back(ReportFonts::font(t->font));
                        // Adding to the vector may move it, which makes the old iterator invalid,
                        // so it is taken again at the new last element.
                        it = styles.end() - 1;
                    }
                    for (const PageTextLine &l : t->lines)
                        ops.push_back({Op::Text, int(it - styles.begin()), t->color, l.baseline * px, l.text});
                } else if (const auto *l = std::get_if<PageLine>(&item)) {
                    Op op{Op::Line};
                    op.color = l->color;
                    op.line = QLineF(l->line.p1() * px, l->line.p2() * px);
                    op.width = l->width * px;
                    ops.push_back(op);
                } else if (const auto *f = std::get_if<PageFill>(&item)) {
                    Op op{Op::Fill};
                    op.color = f->color;
                    op.rect = QRectF(f->rect.topLeft() * px, f->rect.size() * px);
                    ops.push_back(op);
                } else if (const auto *i = std::get_if<PageImage>(&item)) {
                    Op op{Op::Image};
                    op.rect = QRectF(i->rect.topLeft() * px, i->rect.size() * px);
                    // QImage shares its pixels between copies, so a picture repeated on many pages
                    // is not duplicated here.
                    op.image = i->image;
                    ops.push_back(op);
                }
            }
            // A page without items is still stored, so the floor writes as many pages as the
            // report has.
            pages.push_back(std::move(ops));
        }
    }

    void draw(const QString &fileName) const
    {
        QPdfWriter writer(fileName);
        // Resolution and page layout are set before the painter starts on the writer. The empty
        // margins put the origin at the corner of the paper.
        writer.setResolution(1200);
        writer.setPageLayout(
            QPageLayout(QPageSize(pageSize, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
        QPainter p(&writer);
        p.setRenderHint(QPainter::LosslessImageRendering);
        for (size_t n = 0; n < pages.size(); ++n) {
            // The writer already starts on a first page, so three pages need only two calls.
            if (n > 0)
                writer.newPage();
            for (const Op &op : pages[n]) {
                switch (op.kind) {
                case Op::Text:
                    p.setFont(fonts[op.font]);
                    p.setPen(op.color);
                    p.drawText(op.at, op.text);
                    break;
                case Op::Line:
                    p.setPen(QPen(op.color, op.width, Qt::SolidLine, Qt::SquareCap));
                    p.drawLine(op.line);
                    break;
                case Op::Fill:
                    p.fillRect(op.rect, op.color);
                    break;
                case Op::Image:
                    p.drawImage(op.rect, op.image);
                    break;
                }
            }
        }
    }
};

const PreparedReport &prepared1000()
{
    // Built on the first call and kept until the program ends. Both callers fetch it before their
    // timed loop, so preparing it is never part of a measurement. Only the finished pages remain;
    // the data and the engine are gone when the lambda returns.
    static const std::unique_ptr<PreparedReport> report = [] {
        Data data(1000);
        ReportEngine engine(projectionTemplate());
        data.bind(engine);
        return engine.prepare();
    }();
    return *report;
}

// Each pass lays out and draws the whole report again with one engine and one Data. Building those
// and loading the template are left out of the time.
void engineToPdf(benchmark::State &state)
{
    Data data(int(state.range(0)));
    ReportEngine engine(projectionTemplate());
    data.bind(engine);
    for (auto _ : state) {
        if (!engine.exportPdf(scratchFile("engine.pdf")))
            state.SkipWithError("cancelled");
    }
}

// Layout alone: pages built and dropped.
void engineLayout(benchmark::State &state)
{
    // Takes the pages and keeps none, so neither drawing nor a growing list of pages enters the
    // layout time.
    struct Drop : IPageSink
    {
        void addPage(ReportPage &&) override {}
    } sink;
    Data data(int(state.range(0)));
    ReportEngine engine(projectionTemplate());
    data.bind(engine);
    for (auto _ : state)
        engine.run(sink);
}

void preparedToPdf(benchmark::State &state)
{
    const PreparedReport &report = prepared1000();
    for (auto _ : state)
        report.exportPdf(scratchFile("prepared.pdf"));
    // Under the name "rows" this counts pages, as floorToPdf does, so the two can be compared.
    state.counters["rows"] = double(report.pages.size());
}

void floorToPdf(benchmark::State &state)
{
    // Flattening the pages and making the fonts happen here, before the loop, so the floor pays
    // for drawing and writing only.
    const Floor floor(prepared1000());
    for (auto _ : state)
        floor.draw(scratchFile("floor.pdf"));
    // pages drawn: a floor that draws none measures nothing
    state.counters["rows"] = double(floor.pages.size());
}

// Peak resident memory while the report goes straight to PDF, from a reset
// of the high-water mark (Linux); 0 when the mark cannot be reset.
double peakMegabytes(int headers)
{
    // Writing 5 to this file makes the Linux kernel set the process's peak resident size back to
    // its current size.
    QFile reset(u"/proc/self/clear_refs"_s);
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return 0;
    // QFile buffers what is written, so closing is what sends the 5 to the kernel. It has to
    // happen before the report starts.
    reset.close();
    Data data(headers);
    ReportEngine engine(projectionTemplate());
    data.bind(engine);
    engine.exportPdf(scratchFile("memory.pdf"));
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line gives the peak in kB after some blanks: from "204800 kB" the first word is
        // taken and divided by 1024, giving 200.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to be set before the QApplication is built, since that is when Qt picks its platform. It
    // lets the program run without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchutil::Lines lines;
    try {
        // Memory first, while nothing else is held: warm the font and glyph
        // caches, then read the peak of 100 and of 1,000 headers.
        peakMegabytes(10);
        // The small report goes first: memory still held by the process after the large one would
        // lift the starting point of the small one and hide the growth.
        const double peak100 = peakMegabytes(100);
        const double peak1000 = peakMegabytes(1000);

        // The argument and the iteration count are added to the reported name, giving
        // report/engine_pdf/1000/iterations:3. The names used with the collector below must follow
        // any change here.
        benchmark::RegisterBenchmark("report/engine_pdf", engineToPdf)
            ->Arg(1000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("report/layout", engineLayout)
            ->Arg(1000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        // Takes no argument because the pages come from prepared1000, which fixes the size at
        // 1,000 headers.
        benchmark::RegisterBenchmark("report/prepared_pdf", preparedToPdf)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("report/floor_pdf", floorToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

        benchutil::Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        const auto pair = [&](const std::string &name, const std::string &a, const std::string &b, double target) {
            lines.floorRatio(collector, name, a, b, target);
        };
        // Layout and drawing of the whole report (its rows cost nothing here)
        // and the drawing of prepared pages, each against the floor.
        pair("report_render_vs_floor", "report/engine_pdf/1000/iterations:3", "report/floor_pdf/iterations:3", 2);
        pair("report_draw_prepared_vs_floor", "report/prepared_pdf/iterations:3", "report/floor_pdf/iterations:3", 2);
        // A filter on the command line can leave this case out, so its time is read only if it
        // ran. Dividing by 1e6 turns nanoseconds into milliseconds.
        if (collector.has("report/layout/1000/iterations:3"))
            lines.info("report_layout_1000_ms", collector.time("report/layout/1000/iterations:3") / 1e6);
        // Zero means the peak could not be measured, so the memory lines are skipped and nothing
        // is divided by zero. With peaks of 150 and 180 MB the first ratio is 1.2, against a
        // target of 1.5.
        if (peak100 > 0) {
            lines.ratio("report_pdf_peak_1000_vs_100", peak1000 / peak100, 1.5);
            // Turns an absolute limit into a ratio: 240 MB gives 0.8, and the target of 1 stands
            // for 300 MB.
            lines.ratio("report_pdf_peak_1000_mb_vs_300", peak1000 / 300, 1);
            lines.info("report_pdf_peak_100_mb", peak100);
            lines.info("report_pdf_peak_1000_mb", peak1000);
        }
        return lines.finish(collector);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
