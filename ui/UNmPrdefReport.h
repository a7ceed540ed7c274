#pragma once

#include "reportpreview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class IReportDialogs;
class IReportProgress;
class TDtmNmPrdef;
class QWidget;

// What the window's report controls do with the data module's report
// frxEstandar. A child of the window, named "NmPrdefReport".
//
// Every run builds the report anew from the header list as the window holds
// it, under an application-modal progress box with a cancel button. A
// finished run leaves the list on its last header, the report having moved
// through all of them; a cancelled one puts the list back on the header the
// clerk had and leaves no preview and no file. An error stops the run and
// goes on to the caller: no preview and no file either.
class TNmPrdefReport : public QObject
{
    Q_OBJECT

public:
    TNmPrdefReport(QWidget *window, TDtmNmPrdef *dtm);
    ~TNmPrdefReport() override;

    // Shows the report in the preview window, which takes the place of the
    // one of an earlier build.
    void Preview();
    // The printer set-up dialog on the report's printer; the printer chosen
    // holds for the session.
    void PrinterSetup();
    // Prints on the report's printer without a print dialog, and switches
    // the report's print dialog off for good.
    void PrintDirect();

    // For batch runs: builds the report straight into the PDF file, with no
    // progress box. Returns the error's message, empty when the file is
    // written; a header list that could not open is an error here. Called by name through Qt's meta-object system
    // (zhost
    // --report), so a host needs nothing beyond the module's entry points.
    Q_INVOKABLE QString ExportPdf(const QString &fileName);
    // The same with the report's options for this run alone: one PDF per
    // header into the folder fileName names, the totals and exceptions page,
    // PDF/A-1b.
    Q_INVOKABLE QString ExportPdf(const QString &fileName, bool perHeader, bool totals, bool pdfA);

    // The File menu's additions, after its print items: "Totales y
    // excepciones" and "PDF/A-1b" switch the report's options for what the
    // window prints, previews and exports from then on; "PDF por
    // proyección..." writes one PDF per header into a folder the clerk picks.
    void ExportPdfPerHeader();

    // Null when no report is shown.
    ReportPreview *PreviewWindow() const { return m_preview; }

private:
    class ReportDialogs;

    void addMenuItems();
    QString runBatch(const std::function<void()> &build);

    // False when the clerk cancelled.
    bool run(const std::function<bool(IReportProgress *)> &build);
    void closePreview();
    // "Proyección definitiva <company> <date>.pdf" in the clerk's documents
    // folder: a name that says what the file holds, where a clerk keeps files.
    QString suggestedPdfFile() const;

    QWidget *m_window;
    TDtmNmPrdef *m_dtm;
    std::unique_ptr<IReportDialogs> m_dialogs;
    QPointer<ReportPreview> m_preview;
};
