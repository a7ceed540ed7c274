/*
 * Shows a prepared report one page at a time and turns toolbar actions into page, zoom, search,
 * print and file operations. The current page, zoom and found place are the shared state:
 * navigation, zooming and searching change them and then call refresh(), which pushes them into
 * the page view, the page and zoom boxes and the enabled buttons. setReport() swaps the report and
 * resets page and mark, both at construction and after opening a file. The boxes' signals are
 * blocked during such updates, so a change does not come back as a user command.
 */
#include "reportpreview.h"

#include "reportdialogs.h"
#include "reportrenderer.h"

#include "core/exceptions.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Ascending order matters: zoomIn() takes the first larger level, zoomOut() walks backwards for
// the first smaller one, and setZoomPercent() clamps to the two ends.
const int ZoomLevels[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

}  // namespace

// One page at the preview's zoom, on a grey desk.
class ReportPageView : public QWidget
{
public:
    explicit ReportPageView(QWidget *parent) : QWidget(parent) { setObjectName(u"pageView"_s); }

    // Keeps a borrowed pointer, so the page must live until the next call; null shows an empty
    // desk of 24 by 24 pixels. An A4 width of 210 mm at 96 dpi and 100 % is 793.7 pixels, rounded
    // up to 794, plus 12 on each side: 818.
    void show(const ReportPage *page, int zoom, const QRectF &mark)
    {
        m_page = page;
        m_zoom = zoom;
        m_mark = mark;
        const QSizeF mm = page ? page->size : QSizeF(0, 0);
        setFixedSize(qCeil(mm.width() * pixelsPerMmX()) + 2 * Gap, qCeil(mm.height() * pixelsPerMmY()) + 2 * Gap);
        update();
    }

    // Logical dots per inch over 25.4 gives pixels per millimetre, times the zoom: 96 dpi is about
    // 3.78 at 100 % and 7.56 at 200 %.
    qreal pixelsPerMmX() const { return logicalDpiX() / 25.4 * m_zoom / 100.0; }
    qreal pixelsPerMmY() const { return logicalDpiY() / 25.4 * m_zoom / 100.0; }
    static constexpr int Gap = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (!m_page)
            return;
        p.translate(Gap, Gap);
        p.fillRect(QRectF(0, 0, m_page->size.width() * pixelsPerMmX(), m_page->size.height() * pixelsPerMmY()),
                   Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.save();
        // The renderer converts millimetres at the plain device resolution, so the zoom comes from
        // this scale; passing it pixelsPerMmX() as well would apply the zoom twice.
        p.scale(m_zoom / 100.0, m_zoom / 100.0);
        m_renderer.paint(p, *m_page);
        p.restore();
        if (m_mark.isValid()) {
            const QRectF r(m_mark.x() * pixelsPerMmX(), m_mark.y() * pixelsPerMmY(), m_mark.width() * pixelsPerMmX(),
                           m_mark.height() * pixelsPerMmY());
            p.fillRect(r, QColor(255, 200, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 1.5));
            p.drawRect(r);
        }
    }

private:
    const ReportPage *m_page = nullptr;
    int m_zoom = 100;
    QRectF m_mark;
    ReportRenderer m_renderer;
};

// A null report becomes an empty one, so the accessors can dereference m_report. A given dialogs
// object is borrowed and must outlive the window.
ReportPreview::ReportPreview(std::unique_ptr<PreparedReport> report, IReportDialogs *dialogs, QWidget *parent)
    : QMainWindow(parent),
      m_report(report ? std::move(report) : std::make_unique<PreparedReport>()),
      m_dialogs(dialogs ? dialogs : &QtReportDialogs::instance()),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(u"ReportPreview"_s);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"pageScroll"_s);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new ReportPageView(m_scroll);
    m_scroll->setWidget(m_view);
    setCentralWidget(m_scroll);
    buildToolBar();
    buildOutline();
    setReport(std::move(m_report));
    resize(900, 700);
}

// Defined here because the header only forward declares QPrinter, and destroying the unique_ptr
// needs the full type.
ReportPreview::~ReportPreview() = default;

void ReportPreview::buildToolBar()
{
    QToolBar *bar = addToolBar(u"Vista previa"_s);
    bar->setObjectName(u"previewToolBar"_s);
    bar->setMovable(false);
    // The object name is also the key by which refresh() and the outline dock look an action up. A
    // null slot skips the connection at compile time, since connect() would not accept it.
    const auto add = [&](const char *name, QStyle::StandardPixmap icon, const QString &text, auto slot) {
        QAction *a = bar->addAction(style()->standardIcon(icon), text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(text);
        if constexpr (!std::is_same_v<decltype(slot), std::nullptr_t>)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("actPrint", QStyle::SP_DialogYesButton, u"Imprimir"_s, &ReportPreview::print);
    add("actOpen", QStyle::SP_DialogOpenButton, u"Abrir"_s, &ReportPreview::openReport);
    add("actSave", QStyle::SP_DialogSaveButton, u"Guardar"_s, &ReportPreview::saveReport);
    add("actExport", QStyle::SP_DriveFDIcon, u"Exportar a PDF"_s, &ReportPreview::exportPdf);
    add("actQuickExport", QStyle::SP_FileIcon, u"Exportación rápida a PDF"_s, &ReportPreview::quickExportPdf);
    bar->addSeparator();
    add("actZoomOut", QStyle::SP_ArrowDown, u"Alejar"_s, &ReportPreview::zoomOut);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(u"zoomBox"_s);
    for (int z : ZoomLevels)
        m_zoomBox->addItem(u"%1 %"_s.arg(z), z);
    connect(m_zoomBox, &QComboBox::activated, this,
            [this](int index) { setZoomPercent(m_zoomBox->itemData(index).toInt()); });
    bar->addWidget(m_zoomBox);
    add("actZoomIn", QStyle::SP_ArrowUp, u"Acercar"_s, &ReportPreview::zoomIn);
    bar->addSeparator();
    add("actFind", QStyle::SP_FileDialogContentsView, u"Buscar"_s, &ReportPreview::find);
    QAction *outline = add("actOutline", QStyle::SP_FileDialogListView, u"Índice"_s, nullptr);
    outline->setCheckable(true);
    connect(outline, &QAction::toggled, this, [this](bool on) { m_outlineDock->setVisible(on); });
    add("actPageSetup", QStyle::SP_FileDialogDetailedView, u"Configurar página"_s, &ReportPreview::pageSetup);
    // The prepared pages are not editable.
    add("actTools", QStyle::SP_ComputerIcon, u"Herramientas"_s, nullptr)->setEnabled(false);
    add("actEdit", QStyle::SP_FileDialogNewFolder, u"Editar"_s, nullptr)->setEnabled(false);
    bar->addSeparator();
    add("actFirst", QStyle::SP_MediaSkipBackward, u"Primera página"_s, &ReportPreview::firstPage);
    add("actPrior", QStyle::SP_MediaSeekBackward, u"Página anterior"_s, &ReportPreview::priorPage);
    m_pageBox = new QSpinBox(bar);
    m_pageBox->setObjectName(u"pageBox"_s);
    // The box counts from 1, pages from 0. valueChanged also fires on changes made by code, so
    // those are made under a QSignalBlocker.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { setCurrentPage(v - 1); });
    bar->addWidget(m_pageBox);
    add("actNext", QStyle::SP_MediaSeekForward, u"Página siguiente"_s, &ReportPreview::nextPage);
    add("actLast", QStyle::SP_MediaSkipForward, u"Última página"_s, &ReportPreview::lastPage);

    // Escape closes the preview, as it closes a dialog.
    auto *closing = new QAction(u"Cerrar"_s, this);
    closing->setObjectName(u"actClose"_s);
    closing->setShortcut(QKeySequence(Qt::Key_Escape));
    closing->setShortcutContext(Qt::WindowShortcut);
    connect(closing, &QAction::triggered, this, &QWidget::close);
    addAction(closing);
}

void ReportPreview::buildOutline()
{
    m_outlineDock = new QDockWidget(u"Índice"_s, this);
    m_outlineDock->setObjectName(u"outlineDock"_s);
    m_outline = new QTreeWidget(m_outlineDock);
    m_outline->setObjectName(u"outlineTree"_s);
    m_outline->setHeaderHidden(true);
    m_outline->setRootIsDecorated(false);
    m_outlineDock->setWidget(m_outline);
    addDockWidget(Qt::LeftDockWidgetArea, m_outlineDock);
    m_outlineDock->hide();
    connect(m_outline, &QTreeWidget::itemActivated, this, &ReportPreview::jumpToOutline);
    connect(m_outline, &QTreeWidget::itemClicked, this, &ReportPreview::jumpToOutline);
    // Keeps the button in step when the dock is closed from its own title bar; unblocked,
    // setChecked() would set the dock's visibility again.
    connect(m_outlineDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (QAction *a = findChild<QAction *>(u"actOutline"_s)) {
            const QSignalBlocker block(a);
            a->setChecked(visible);
        }
    });
}

// The report must not be null: it is dereferenced right after the move. The zoom and the last
// search text are kept.
void ReportPreview::setReport(std::unique_ptr<PreparedReport> report)
{
    m_report = std::move(report);
    setWindowTitle(m_report->title.isEmpty() ? u"Vista previa"_s : u"Vista previa - %1"_s.arg(m_report->title));
    m_found = {};
    m_page = 0;
    if (!m_report->pages.empty()) {
        // QPageSize describes the sheet upright and the orientation turns it, so a 279 by 216 mm
        // page is stored as 216 by 279 plus Landscape. The first page decides for the whole job;
        // an empty report leaves the layout alone.
        const QSizeF size = m_report->pages.front().size;
        const bool landscape = size.width() > size.height();
        m_printer->setPageLayout(QPageLayout(QPageSize(landscape ? size.transposed() : size, QPageSize::Millimeter),
                                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
    }
    m_outline->clear();
    for (const OutlineEntry &e : m_report->outline) {
        auto *item = new QTreeWidgetItem(m_outline, QStringList{e.text});
        // jumpToOutline() reads these two roles back: the page from 0 and the top in millimetres.
        item->setData(0, Qt::UserRole, e.page);
        item->setData(0, Qt::UserRole + 1, e.top);
    }
    {
        // Shrinking the range can change the value: going from page 8 to a report of 3 pages would
        // emit 3 and move to the last page.
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(pageCount() ? 1 : 0, pageCount());
        m_pageBox->setSuffix(u" de %1"_s.arg(pageCount()));
    }
    refresh();
}

void ReportPreview::setCurrentPage(int page)
{
    // The inner max keeps the upper bound at 0 for an empty report, as std::clamp needs its low
    // bound not above its high one. With 5 pages, -1 gives 0 and 9 gives 4.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (page == m_page)
        return;
    m_page = page;
    refresh();
    emit currentPageChanged(m_page);
}

void ReportPreview::setZoomPercent(int percent)
{
    m_zoom = std::clamp(percent, ZoomLevels[0], ZoomLevels[std::size(ZoomLevels) - 1]);
    refresh();
}

void ReportPreview::refresh()
{
    const ReportPage *page = pageCount() ? &m_report->pages[m_page] : nullptr;
    QRectF mark;
    // The mark appears on the page that holds the match and disappears on the others.
    if (page && m_found.page == m_page) {
        if (const auto *t = std::get_if<PageText>(&page->items[m_found.item]))
            mark = t->bounds;
    }
    m_view->show(page, m_zoom, mark);
    {
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setValue(m_page + 1);
    }
    {
        const QSignalBlocker block(m_zoomBox);
        const int index = m_zoomBox->findData(m_zoom);
        if (index >= 0) {
            m_zoomBox->setCurrentIndex(index);
        } else {
            // A zoom outside the list, such as 110, has no entry to select, and setEditText()
            // needs an editable box.
            m_zoomBox->setEditable(true);
            m_zoomBox->setEditText(u"%1 %"_s.arg(m_zoom));
        }
    }
    const bool hasPages = pageCount() > 0;
    for (const char *name : {"actPrint", "actSave", "actExport", "actQuickExport", "actFind"}) {
        if (QAction *a = findChild<QAction *>(QString::fromLatin1(name)))
            a->setEnabled(hasPages);
    }
}

void ReportPreview::firstPage()
{
    setCurrentPage(0);
}

void ReportPreview::priorPage()
{
    setCurrentPage(m_page - 1);
}

void ReportPreview::nextPage()
{
    setCurrentPage(m_page + 1);
}

void ReportPreview::lastPage()
{
    setCurrentPage(pageCount() - 1);
}

void ReportPreview::zoomIn()
{
    // From 110 this goes to 125; at 400 no level is larger and nothing happens.
    for (int z : ZoomLevels) {
        if (z > m_zoom) {
            setZoomPercent(z);
            return;
        }
    }
}

void ReportPreview::zoomOut()
{
    for (auto it = std::rbegin(ZoomLevels); it != std::rend(ZoomLevels); ++it) {
        if (*it < m_zoom) {
            setZoomPercent(*it);
            return;
        }
    }
}

void ReportPreview::jumpToOutline(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The page changes first, because that resizes the view and with it the scroll range.
    setCurrentPage(item->data(0, Qt::UserRole).toInt());
    const qreal top = item->data(0, Qt::UserRole + 1).toReal();
    // The gap is left out, so the row lands 12 pixels below the top of the viewport unless the
    // scroll range ends sooner.
    m_scroll->verticalScrollBar()->setValue(int(top * m_view->pixelsPerMmY()));
}

bool ReportPreview::findNext(const QString &what)
{
    // A new text starts a fresh search; the same text continues from the last match.
    if (what != m_findText)
        m_found = {};
    m_findText = what;
    const PreparedReport::Place at = m_report->find(what, m_found);
    m_found = at;
    // A negative page means no match; m_found already holds it, so refresh() clears the mark.
    if (at.page < 0) {
        refresh();
        return false;
    }
    // setCurrentPage() returns early when the page stays, so the mark must be refreshed here.
    // Compared beforehand, since the call changes m_page.
    const bool samePage = at.page == m_page;
    setCurrentPage(at.page);
    if (samePage)
        refresh();
    if (const auto *t = std::get_if<PageText>(&m_report->pages[at.page].items[at.item]))
        m_scroll->ensureVisible(int(t->bounds.center().x() * m_view->pixelsPerMmX()),
                                int(t->bounds.center().y() * m_view->pixelsPerMmY()));
    return true;
}

void ReportPreview::find()
{
    // Offers the last text again, so confirming it unchanged steps to the next match.
    QString text = m_findText;
    if (!m_dialogs->findText(this, text))
        return;
    if (!findNext(text))
        m_dialogs->information(this, u"No se encontró el texto \"%1\"."_s.arg(text));
}

void ReportPreview::print()
{
    if (!m_dialogs->printDialog(this, *m_printer))
        return;
    // Errors end in a message, as an exception must not leave a slot into Qt's event loop.
    try {
        m_report->print(*m_printer);
    } catch (const Exception &e) {
        m_dialogs->error(this, e.Message());
    }
}

void ReportPreview::pageSetup()
{
    m_dialogs->pageSetupDialog(this, *m_printer);
}

void ReportPreview::openReport()
{
    const QString file = m_dialogs->openFileName(
        this, u"Abrir reporte"_s, u"Reportes preparados (*.%1)"_s.arg(QLatin1StringView(PreparedReport::FileSuffix)));
    if (file.isEmpty())
        return;
    try {
        // load() runs before setReport(), so a file that fails to load leaves the current report
        // on screen.
        setReport(PreparedReport::load(file));
    } catch (const Exception &e) {
        m_dialogs->error(this, e.Message());
    }
}

void ReportPreview::saveReport()
{
    const QString suffix = QString::fromLatin1(PreparedReport::FileSuffix);
    const QString suggestion = (m_report->name.isEmpty() ? u"reporte"_s : m_report->name) + u'.' + suffix;
    QString file = m_dialogs->saveFileName(this, u"Guardar reporte"_s, suggestion,
                                           u"Reportes preparados (*.%1)"_s.arg(suffix));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += u'.' + suffix;
    try {
        m_report->save(file);
    } catch (const Exception &e) {
        m_dialogs->error(this, e.Message());
    }
}

void ReportPreview::exportPdf()
{
    QString suggestion = m_exportFile;
    if (suggestion.isEmpty())
        suggestion = m_suggestedExport;
    if (suggestion.isEmpty())
        suggestion = (m_report->name.isEmpty() ? u"reporte"_s : m_report->name) + u".pdf"_s;
    QString file = m_dialogs->saveFileName(this, u"Exportar a PDF"_s, suggestion, u"Archivos PDF (*.pdf)"_s);
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += u".pdf"_s;
    exportTo(file);
}

// Asks for a file until an export has succeeded, then writes to that file again without asking.
void ReportPreview::quickExportPdf()
{
    if (m_exportFile.isEmpty())
        exportPdf();
    else
        exportTo(m_exportFile);
}

void ReportPreview::exportTo(const QString &fileName)
{
    try {
        m_report->exportPdf(fileName, m_pdfSettings);
        // Remembered after the export returns, so a failed one does not become the quick export's
        // target.
        m_exportFile = fileName;
    } catch (const Exception &e) {
        m_dialogs->error(this, e.Message());
    }
}
