#pragma once

#include "preparedreport.h"

#include <QMainWindow>

#include <memory>

class IReportDialogs;
class QAction;
class QComboBox;
class QDockWidget;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class ReportPageView;

// Shows a prepared report page by page. The toolbar prints, opens and saves
// prepared reports, exports them to PDF, zooms, finds text, shows the outline
// of the master rows, sets up the page and moves between pages; the prepared
// pages cannot be edited, so its tools and edit buttons stay disabled.
// Every dialog goes through the IReportDialogs given.
class ReportPreview : public QMainWindow
{
    Q_OBJECT

public:
    explicit ReportPreview(std::unique_ptr<PreparedReport> report, IReportDialogs *dialogs = nullptr,
                           QWidget *parent = nullptr);
    ~ReportPreview() override;

    const PreparedReport &report() const { return *m_report; }
    void setReport(std::unique_ptr<PreparedReport> report);

    int pageCount() const { return int(m_report->pages.size()); }
    int currentPage() const { return m_page; }  // from 0
    void setCurrentPage(int page);
    int zoomPercent() const { return m_zoom; }
    void setZoomPercent(int percent);

    QPrinter &printer() { return *m_printer; }
    // The file quick export writes to; chosen by the last export.
    QString exportFileName() const { return m_exportFile; }
    // What the first export proposes (a full path); the report's name in the
    // working folder when none is set.
    void setSuggestedExportFile(const QString &file) { m_suggestedExport = file; }
    // What the exports write: plain PDF by default, PDF/A when asked for.
    const PdfSettings &pdfSettings() const { return m_pdfSettings; }
    void setPdfSettings(const PdfSettings &settings) { m_pdfSettings = settings; }

    // Goes to the next text that contains what and marks it; false when there
    // is none after the one marked.
    bool findNext(const QString &what);
    PreparedReport::Place found() const { return m_found; }

public slots:
    void print();
    void openReport();
    void saveReport();
    void exportPdf();
    void quickExportPdf();
    void find();
    void pageSetup();
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void zoomIn();
    void zoomOut();

signals:
    void currentPageChanged(int page);

private:
    void buildToolBar();
    void buildOutline();
    void refresh();
    void exportTo(const QString &fileName);
    void jumpToOutline(QTreeWidgetItem *item);

    std::unique_ptr<PreparedReport> m_report;
    IReportDialogs *m_dialogs;
    std::unique_ptr<QPrinter> m_printer;
    QString m_exportFile;
    QString m_suggestedExport;
    PdfSettings m_pdfSettings;
    QString m_findText;
    PreparedReport::Place m_found;
    int m_page = 0;
    int m_zoom = 100;

    ReportPageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QDockWidget *m_outlineDock = nullptr;
    QTreeWidget *m_outline = nullptr;
};
