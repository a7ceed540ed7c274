/*
 * Turns a template and its registered datasets into finished pages. Each run() builds a fresh Run
 * that holds all layout state, so no position, count or open group carries over to the next run. A
 * body band is prepared (texts evaluated, height settled), then fitted, which may break the page,
 * then placed as items on the current page; fitting needs the final height, hence the order. A
 * full page moves to the sink at once. prepare(), exportPdf() and print() differ in the sink they
 * pass and in how they complete or drop it.
 */
#include "reportengine.h"

#include "preparedreport.h"
#include "reportdataset.h"
#include "reportfonts.h"
#include "reportoutput.h"
#include "reportprogress.h"

#include "core/exceptions.h"

#include <QPrinter>

using namespace Qt::StringLiterals;

namespace {

// One object of a band whose content is known and whose height is decided.
struct PreparedObject
{
    // Points into the engine's template, which has to stay unchanged while the run lasts.
    const ReportObject *object = nullptr;
    // Starts at the template's height and can grow from there, but not shrink.
    qreal height = 0;
    std::vector<QString> lines;
    QImage image;
};

// The height is the designed one or, when a growing object reaches further down, that object's
// lower edge.
struct PreparedBand
{
    qreal height = 0;
    std::vector<PreparedObject> objects;
};

}  // namespace

// The state of a single run. It is also the scope its expressions ask, so they see the cursors,
// page number and counts as these stand when prepare() evaluates the band.
class ReportEngine::Run : public IReportScope
{
public:
    Run(ReportEngine &engine, IPageSink &sink)
        : m_engine(engine),
          m_t(engine.m_template),
          m_sink(sink),
          m_printTime(engine.m_printTime.isValid() ? engine.m_printTime : QDateTime::currentDateTime())
    {
        m_pageSize = m_t.page.sizeMm();
    }

    bool execute()
    {
        // Checked up front, so that a missing dataset stops the run before the progress starts or
        // a page is opened.
        for (const QString &name : m_t.datasetNames()) {
            if (!m_engine.m_datasets.contains(name))
                throw Exception(u"Report %1: no dataset named \"%2\""_s.arg(m_t.name, name));
        }
        IReportProgress *progress = m_engine.m_progress;
        const int total = m_t.master ? dataset(m_t.master->dataset)->rowCount() : 0;
        // finished() has to follow on every way out: normal end, cancel or exception. The guard
        // exists before started() is called, so even an exception from there is covered.
        struct ProgressGuard
        {
            IReportProgress *p;
            ~ProgressGuard()
            {
                if (p)
                    p->finished();
            }
        } guard{progress};
        if (progress)
            progress->started(total);

        // Opened whatever the data holds: a master without rows still gives one page with its
        // header and footer.
        startPage();
        // A cancel leaves without endPage(), so the half-filled page does not reach the sink,
        // though earlier pages already have.
        if (m_t.master && !runMaster(*m_t.master, progress, total))
            return false;
        if (m_t.summary) {
            PreparedBand band = prepare(*m_t.summary);
            fit(band.height);
            place(band);
        }
        // The closing band starts on a page of its own. Without a progress object the pass cannot
        // be cancelled, so its result needs no check.
        if (m_t.closing) {
            newPage();
            runMaster(*m_t.closing, nullptr, 0);
        }
        endPage();
        return true;
    }

    // IReportScope
    ReportValue field(const QString &datasetName, const QString &fieldName) override
    {
        // Nothing is read yet: the caller picks the raw value or the dataset's display text later,
        // and must do so before the cursor moves.
        return {QVariant(), dataset(datasetName), fieldName};
    }

    QVariant variable(const QString &name) override
    {
        const ReportVariable *declared = m_t.variable(name);
        // Kept apart from value, so that a handler which changes value and then returns false has
        // no effect. A name neither the handler nor the template knows gives an invalid QVariant.
        const QVariant initial = declared ? declared->value : QVariant();
        QVariant value = initial;
        if (m_engine.m_variables && !m_engine.m_variables(name, value))
            value = initial;
        return value;
    }

    QVariant systemValue(ReportSystemValue which) override
    {
        switch (which) {
        case ReportSystemValue::PageNumber:
            return m_pageNo;
        case ReportSystemValue::PrintDate:
            return m_printTime.date();
        case ReportSystemValue::PrintTime:
            return m_printTime.time();
        }
        return {};
    }

    int bandCount(const QString &band) override { return m_counts.value(band); }

private:
    IReportDataset *dataset(const QString &name)
    {
        // Consecutive fields of one dataset skip the hash lookup. Name and pointer are replaced
        // together, and an unknown name throws before either changes.
        if (m_lastDataset && m_lastName == name)
            return m_lastDataset;
        IReportDataset *ds = m_engine.m_datasets.value(name);
        if (!ds)
            throw Exception(u"Report %1: no dataset named \"%2\""_s.arg(m_t.name, name));
        m_lastName = name;
        m_lastDataset = ds;
        return ds;
    }

    // False when the progress callback cancelled.
    bool runMaster(const ReportMasterBand &master, IReportProgress *progress, int total)
    {
        IReportDataset *ds = dataset(master.dataset);
        int done = 0;
        for (ds->first(); !ds->eof(); ds->next()) {
            ds->masterRowEntered();
            // A page without body is used as it is; otherwise the first row would leave an empty
            // page before it.
            if (master.startNewPage && m_pageHasBody)
                newPage();
            PreparedBand band = prepare(master);
            fit(band.height);
            // Done after fit(), when any break has happened and m_y is the band's final top. Pages
            // count from 1 here and from 0 in the outline: a row on page 3 is entered with 2.
            if (!master.outline.source().isEmpty())
                m_sink.addOutline({master.outline.evaluate(*this, {}, m_engine.m_currency), m_pageNo - 1, m_y});
            place(band);
            // Counted before the details and the footer are prepared, so a count printed there
            // includes this master row.
            ++m_counts[master.name];
            for (const ReportDetail &detail : master.details)
                runDetail(detail);
            if (master.footer) {
                PreparedBand footer = prepare(*master.footer);
                fit(footer.height);
                place(footer);
            }
            ++done;
            if (progress && !progress->progressed(done, total))
                return false;
        }
        return true;
    }

    // Rewinds the detail dataset for each master row. A group opens whenever the condition differs
    // from the row before, so rows must arrive grouped: the values A, A, B, A print three headers.
    void runDetail(const ReportDetail &detail)
    {
        IReportDataset *ds = dataset(detail.data.dataset);
        QVariant group;
        bool first = true;
        for (ds->first(); !ds->eof(); ds->next()) {
            // Prepared ahead of the group header, whose fit() needs this row's height as well.
            PreparedBand row = prepare(detail.data);
            if (detail.groupHeader) {
                const QVariant value = detail.groupHeader->condition.evaluate(*this).get();
                // An invalid value in the first row would equal the still empty group; the flag
                // makes its header print all the same.
                if (first || value != group) {
                    group = value;
                    // A new group closes the one before: a break here must not
                    // repeat the old header.
                    m_group = nullptr;
                    PreparedBand header = prepare(*detail.groupHeader);
                    // The header goes with its first row.
                    fit(header.height + row.height);
                    place(header);
                    // Set after the header is placed: any earlier, a break in the fit() above
                    // would print the new header twice.
                    m_group = &*detail.groupHeader;
                }
            }
            fit(row.height);
            place(row);
            ++m_counts[detail.data.name];
            first = false;
        }
        // A break in the next detail or in the master's footer must not repeat this header.
        m_group = nullptr;
    }

    // Settles contents and heights without touching the page. The first pass lets growing objects
    // push the band's height, the second stretches objects to the result.
    PreparedBand prepare(const ReportBand &band)
    {
        PreparedBand out;
        out.height = band.height;
        out.objects.reserve(band.objects.size());
        for (const ReportObject &o : band.objects) {
            PreparedObject p;
            p.object = &o;
            p.height = o.rect.height();
            if (o.kind == ReportObject::Kind::Text) {
                const QString text = o.text.evaluate(*this, o.format, m_engine.m_currency);
                // A box narrower than its two paddings counts as having no width rather than a
                // negative one.
                const qreal inner = qMax<qreal>(0, o.rect.width() - 2 * o.padding);
                p.lines = m_measure.lines(o.font, text, inner, o.wordWrap, 2 * o.padding);
                if (o.stretch == Stretch::Grow) {
                    // Half the padding lies above the text and half below, as in placeText():
                    // three lines spaced 4 apart with padding 1 need 3 * 4 + 1 = 13.
                    const qreal needed = p.lines.size() * m_measure.metrics(o.font).lineSpacing + o.padding;
                    p.height = qMax(p.height, needed);
                    out.height = qMax(out.height, o.rect.top() + p.height);
                }
            } else if (o.kind == ReportObject::Kind::Picture) {
                p.image = picture(o);
            }
            out.objects.push_back(std::move(p));
        }
        // Needs the final band height, so it cannot join the loop above. In a band grown to 15, an
        // object whose top is at 2 becomes 13 high.
        for (PreparedObject &p : out.objects) {
            if (p.object->stretch == Stretch::ToBand)
                p.height = qMax(p.height, out.height - p.object->rect.top());
        }
        return out;
    }

    QImage picture(const ReportObject &o)
    {
        const QByteArray bytes = dataset(o.dataset)->value(o.field).toByteArray();
        if (bytes.isEmpty())
            return {};
        // The same picture on every page is decoded once and shared, so a PDF
        // carries it once.
        const auto it = m_pictures.constFind(bytes);
        if (it != m_pictures.constEnd())
            return *it;
        QImage image;
        image.loadFromData(bytes);
        if (!image.isNull() && !o.transparent && image.hasAlphaChannel()) {
            // Unless the object is marked transparent, see-through parts are laid on white, which
            // also hides the object's own fill there.
            QImage opaque(image.size(), QImage::Format_RGB32);
            opaque.fill(Qt::white);
            QPainter p(&opaque);
            p.drawImage(0, 0, image);
            p.end();
            image = opaque;
        }
        // Bounds the memory held: at most 33 pictures, then the cache starts over. Pages keep
        // their own shared copies, so clearing costs no more than decoding again.
        if (m_pictures.size() > 32)
            m_pictures.clear();
        // Bytes that cannot be decoded are stored as a null image, so they are not tried again for
        // each row; place() skips null images.
        m_pictures.insert(bytes, image);
        return image;
    }

    void startPage()
    {
        m_page = ReportPage();
        m_page.size = m_pageSize;
        // Raised before the page header is prepared, so that the header prints the new number.
        ++m_pageNo;
        m_y = m_t.page.top;
        m_pageHasBody = false;
        // Room for the page footer is set aside here: on a page 297 high with a bottom margin of
        // 10 and a footer of 8, the body may reach down to 279.
        m_bottom = m_pageSize.height() - m_t.page.bottom - (m_t.pageFooter ? m_t.pageFooter->height : 0);
        // Not body: a page holding just its header still counts as empty for fit() and for masters
        // that start a new page.
        if (m_t.pageHeader)
            place(prepare(*m_t.pageHeader), false);
    }

    void endPage()
    {
        if (m_t.pageFooter) {
            // Prepared when the page is full, so its counts include the rows placed on this page.
            const PreparedBand footer = prepare(*m_t.pageFooter);
            const qreal saved = m_y;
            m_y = m_pageSize.height() - m_t.page.bottom - footer.height;
            place(footer, false);
            m_y = saved;
        }
        // Leaves m_page moved from; startPage() has to run before anything else is placed.
        m_sink.addPage(std::move(m_page));
    }

    void newPage()
    {
        endPage();
        startPage();
        if (m_group && m_group->reprintOnNewPage)
            place(prepare(*m_group));
    }

    // Starts a new page when the height does not fit on this one; a band taller
    // than a whole page is printed anyway rather than pushed on for ever.
    void fit(qreal height)
    {
        // The small allowance absorbs rounding in the added heights, so a band that ends exactly
        // at m_bottom stays on the page.
        if (m_pageHasBody && m_y + height > m_bottom + 1e-6)
            newPage();
    }

    // Template positions are relative to the band; the left margin and m_y turn them into page
    // positions. Does not check for room: callers use fit() first where a break is allowed.
    void place(const PreparedBand &band, bool body = true)
    {
        const qreal x0 = m_t.page.left;
        const qreal y0 = m_y;
        for (const PreparedObject &p : band.objects) {
            const ReportObject &o = *p.object;
            const QRectF r(x0 + o.rect.x(), y0 + o.rect.y(), o.rect.width(), p.height);
            // The rectangle serves as a vector: width 50 and height 0 give a horizontal line. It
            // takes the designed height, not the stretched one, so stretching cannot tilt the
            // line.
            if (o.kind == ReportObject::Kind::Line) {
                m_page.items.emplace_back(
                    PageLine{QLineF(r.topLeft(), QPointF(r.left() + o.rect.width(), r.top() + o.rect.height())),
                             o.frameWidth, o.frameColor});
                continue;
            }
            // Fill, content and frame enter the list in this order, so that drawing it front to
            // back leaves the frame on top.
            if (o.fill.isValid())
                m_page.items.emplace_back(PageFill{r, o.fill});
            if (o.kind == ReportObject::Kind::Text)
                placeText(p, r);
            else if (o.kind == ReportObject::Kind::Picture && !p.image.isNull())
                placePicture(p, r);
            placeFrame(o, r);
        }
        m_y += band.height;
        if (body)
            m_pageHasBody = true;
    }

    void placeText(const PreparedObject &p, const QRectF &r)
    {
        if (p.lines.empty())
            return;
        const ReportObject &o = *p.object;
        const TextMeasure::Metrics &m = m_measure.metrics(o.font);
        const qreal padY = o.padding / 2;
        const qreal innerTop = r.top() + padY;
        const qreal innerHeight = r.height() - 2 * padY;
        const qreal block = p.lines.size() * m.lineSpacing;
        qreal top = innerTop;
        // Text as high as its box or higher starts at the top, whatever its alignment. In a box of
        // 10 with padding 1, a block of 4 has 5 to spare, so centring moves it down 2.5.
        if (block < innerHeight) {
            if (o.valign == VAlign::Center)
                top += (innerHeight - block) / 2;
            else if (o.valign == VAlign::Bottom)
                top += innerHeight - block;
        }
        PageText text{r, o.font, o.color, {}};
        text.lines.reserve(p.lines.size());
        // Within a twentieth of the room (and a third of a millimetre) of the
        // edges counts as reaching them.
        const qreal room = r.width() - 2 * o.padding;
        // For a room of 40 the limit is 40 - 2 - 0.3 = 37.7; one line wider than that marks the
        // whole text for clipping.
        const qreal safe = room - room / 20 - 0.3;
        for (size_t i = 0; i < p.lines.size(); ++i) {
            const qreal lineTop = top + i * m.lineSpacing;
            // Lines that would spill out of the box are not printed.
            if (i > 0 && lineTop + m.lineSpacing > r.bottom() + 0.01)
                break;
            const QString &line = p.lines[i];
            qreal x = r.left() + o.padding;
            const qreal w = m_measure.width(o.font, line);
            if (o.align != HAlign::Left)
                x = o.align == HAlign::Right ? r.right() - o.padding - w : r.left() + (r.width() - w) / 2;
            if (w > safe)
                text.clip = true;
            // The stored point lies on the baseline, hence the ascent added to the line's top.
            text.lines.push_back({QPointF(x, lineTop + m.ascent), line});
        }
        m_page.items.emplace_back(std::move(text));
    }

    void placePicture(const PreparedObject &p, const QRectF &r)
    {
        const ReportObject &o = *p.object;
        QSizeF size;
        // With keepAspect a picture of 200 by 100 in a box of 50 by 50 becomes 50 by 25; without
        // it, it fills the box and may be distorted.
        if (o.fit) {
            size = r.size();
            if (o.keepAspect)
                size = QSizeF(p.image.size()).scaled(r.size(), Qt::KeepAspectRatio);
        } else {
            // At its own resolution, 96 dpi when the picture names none.
            const qreal dpmX = p.image.dotsPerMeterX() > 0 ? p.image.dotsPerMeterX() : 96 / 0.0254;
            const qreal dpmY = p.image.dotsPerMeterY() > 0 ? p.image.dotsPerMeterY() : 96 / 0.0254;
            // Pixels to millimetres: 192 pixels at 96 dpi, about 3779.5 dots per metre, come to
            // 50.8.
            size = QSizeF(p.image.width() * 1000 / dpmX, p.image.height() * 1000 / dpmY);
        }
        QPointF at = r.topLeft();
        // A picture larger than its box gets a negative offset and spills over equally on opposite
        // sides.
        if (o.center)
            at += QPointF((r.width() - size.width()) / 2, (r.height() - size.height()) / 2);
        m_page.items.emplace_back(PageImage{QRectF(at, size), p.image});
    }

    void placeFrame(const ReportObject &o, const QRectF &r)
    {
        if (!o.frame)
            return;
        const auto line = [&](QPointF a, QPointF b) {
            m_page.items.emplace_back(PageLine{QLineF(a, b), o.frameWidth, o.frameColor});
        };
        if (o.frame & FrameTop)
            line(r.topLeft(), r.topRight());
        if (o.frame & FrameBottom)
            line(r.bottomLeft(), r.bottomRight());
        if (o.frame & FrameLeft)
            line(r.topLeft(), r.bottomLeft());
        if (o.frame & FrameRight)
            line(r.topRight(), r.bottomRight());
    }

    ReportEngine &m_engine;
    const ReportTemplate &m_t;
    IPageSink &m_sink;
    // Fixed once, so that all pages carry the same moment even when a run passes midnight.
    const QDateTime m_printTime;
    QSizeF m_pageSize;
    TextMeasure m_measure;

    ReportPage m_page;
    int m_pageNo = 0;
    qreal m_y = 0;
    qreal m_bottom = 0;
    // Set by bands other than the page header and footer.
    bool m_pageHasBody = false;
    const ReportGroupHeader *m_group = nullptr;  // the open group, repeated after a break
    // Bands placed so far by name, over the whole run; not reset for a new page, group or master
    // row.
    QHash<QString, int> m_counts;
    QHash<QByteArray, QImage> m_pictures;
    QString m_lastName;
    IReportDataset *m_lastDataset = nullptr;
};

ReportEngine::ReportEngine(ReportTemplate reportTemplate) : m_template(std::move(reportTemplate)) {}

ReportEngine::~ReportEngine() = default;

// The name is read here and not again. A second dataset of the same name replaces the first, and
// the pointer must stay valid for every later run.
void ReportEngine::addDataset(IReportDataset *dataset)
{
    m_datasets.insert(dataset->name(), dataset);
}

bool ReportEngine::run(IPageSink &sink)
{
    Run run(*this, sink);
    return run.execute();
}

std::unique_ptr<PreparedReport> ReportEngine::prepare()
{
    auto report = std::make_unique<PreparedReport>();
    report->name = m_template.name;
    report->title = m_template.title;
    if (!run(*report))
        return nullptr;
    return report;
}

bool ReportEngine::exportPdf(const QString &fileName)
{
    return exportPdf(fileName, PdfSettings());
}

bool ReportEngine::exportPdf(const QString &fileName, const PdfSettings &settings)
{
    PdfSettings s = settings;
    // The caller's settings are copied so that the template's title can stand in for an empty one.
    if (s.title.isEmpty())
        s.title = m_template.title;
    PdfFileSink sink(fileName, s);
    if (!run(sink))
        return false;  // the sink throws the unfinished file away
    sink.commit();
    return true;
}

bool ReportEngine::print(QPrinter &printer)
{
    // The template's margins are already part of each item's position, so the printer gets none of
    // its own.
    printer.setPageLayout(QPageLayout(m_template.page.size, m_template.page.orientation, QMarginsF()));
    PrinterSink sink(printer);
    if (!run(sink)) {
        sink.abort();
        return false;
    }
    sink.finish();
    return true;
}
