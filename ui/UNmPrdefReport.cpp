// The report controls of the maintenance window.
#include "UNmPrdefReport.h"

#include "DNmPrdef.h"
#include "DNmPrdefReport.h"
#include "UNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "session/application.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "preparedreport.h"
#include "reportdialogs.h"
#include "reportpreview.h"
#include "reportprogress.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Runs the projection report for the window's controls and for batch callers: on screen, on a
// printer, or as PDF files. Builds started by the clerk go through run(), which shows progress and
// puts the list's cursor back when a build does not finish; batch builds go through runBatch(),
// which turns a failure into a message. The totals, PDF/A and printer settings live in the data
// module's report object, so a change made from one path is seen by the others. A preview owns its
// prepared pages but borrows the dialogs held here.
const QString kCaption = u"Proyección Definitiva"_s;

// Where a printer sends its pages, without its paper: the report decides that.
void copyDestination(const QPrinter &from, QPrinter &to)
{
    // The layout is kept aside and put back last, since a change of format or printer can bring in
    // that printer's own page settings.
    const QPageLayout layout = to.pageLayout();
    to.setOutputFormat(from.outputFormat());
    // A printer's name matters only for native output; setting one on a PDF printer could switch
    // it away from PDF.
    if (from.outputFormat() == QPrinter::NativeFormat)
        to.setPrinterName(from.printerName());
    to.setOutputFileName(from.outputFileName());
    to.setCopyCount(from.copyCount());
    to.setColorMode(from.colorMode());
    to.setDuplex(from.duplex());
    to.setPageLayout(layout);
}

}  // namespace

// The preview's dialogs, through the framework's dialog service so that a
// test can answer them. Its print button prints on the report's printer and
// asks with a print dialog only while the report's print dialog is on.
class TNmPrdefReport::ReportDialogs : public IReportDialogs
{
public:
    explicit ReportDialogs(TfrxEstandar *report) : m_report(report) {}

    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override
    {
        return fileName(parent, caption, QString(), filter, QFileDialog::AcceptOpen);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &suggestion,
                         const QString &filter) override
    {
        return fileName(parent, caption, suggestion, filter, QFileDialog::AcceptSave);
    }
    bool printDialog(QWidget *parent, QPrinter &printer) override
    {
        // Copied before the question is asked, so the dialog opens on the report's printer and a
        // print without a dialog goes there too.
        copyDestination(m_report->Printer(), printer);
        // True without asking counts as accepted, and the preview goes on to print.
        if (!m_report->ShowPrintDialog())
            return true;
        QPrintDialog dialog(&printer, parent);
        return Dialogs::Exec(&dialog) == QDialog::Accepted;
    }
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override
    {
        QPageSetupDialog dialog(&printer, parent);
        return Dialogs::Exec(&dialog) == QDialog::Accepted;
    }
    bool findText(QWidget *parent, QString &text) override
    {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(u"Buscar"_s);
        dialog.setLabelText(u"Texto a buscar:"_s);
        dialog.setTextValue(text);
        // An empty search counts as cancelled, and text is left as it was in both cases.
        if (Dialogs::Exec(&dialog) != QDialog::Accepted || dialog.textValue().isEmpty())
            return false;
        text = dialog.textValue();
        return true;
    }
    void information(QWidget *parent, const QString &message) override
    {
        Dialogs::MessageBox(message, kCaption, Dialogs::Information, parent);
    }
    void error(QWidget *parent, const QString &message) override
    {
        Dialogs::MessageBox(message, kCaption, Dialogs::Error, parent);
    }

private:
    static QString fileName(QWidget *parent, const QString &caption, const QString &suggestion, const QString &filter,
                            QFileDialog::AcceptMode mode)
    {
        QFileDialog dialog(parent, caption, QString(), filter);
        // Qt's own dialog is a widget that Dialogs::Exec() can run like the others here, which a
        // system dialog is not.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode);
        // Saving must accept a name that does not exist yet; opening must not.
        dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!suggestion.isEmpty())
            dialog.selectFile(suggestion);
        if (Dialogs::Exec(&dialog) != QDialog::Accepted)
            return QString();
        // An empty name means cancelled to the caller, and an empty selection gives the same.
        return dialog.selectedFiles().value(0);
    }

    TfrxEstandar *m_report;
};

TNmPrdefReport::TNmPrdefReport(QWidget *window, TDtmNmPrdef *dtm)
    : QObject(window), m_window(window), m_dtm(dtm), m_dialogs(std::make_unique<ReportDialogs>(dtm->frxEstandar()))
{
    setObjectName(u"NmPrdefReport"_s);
    addMenuItems();
}

void TNmPrdefReport::addMenuItems()
{
    auto *menu = m_window->findChild<QMenu *>(u"Archivo1"_s);
    // The items are extras on the File menu, found by its object name; without that menu the rest
    // of the class still works.
    if (!menu)
        return;
    TfrxEstandar *report = m_dtm->frxEstandar();
    menu->addSeparator();
    QAction *totals = menu->addAction(u"Totales y e&xcepciones"_s);
    totals->setObjectName(u"ImprimirTotales"_s);
    totals->setCheckable(true);
    // Set before connecting, so that taking over the report's present state does not write it
    // back.
    totals->setChecked(report->Totals());
    connect(totals, &QAction::toggled, this, [report](bool on) { report->SetTotals(on); });
    QAction *pdfA = menu->addAction(u"PDF/&A-1b"_s);
    pdfA->setObjectName(u"ExportarPdfA"_s);
    pdfA->setCheckable(true);
    pdfA->setChecked(report->PdfA());
    connect(pdfA, &QAction::toggled, this, [this, report](bool on) {
        report->SetPdfA(on);
        // An open preview received its PDF settings when it was created, so it has to be told of
        // the change.
        if (m_preview)
            m_preview->setPdfSettings(TfrxEstandar::PdfExport(on));
    });
    QAction *perHeader = menu->addAction(u"PDF por pro&yección..."_s);
    perHeader->setObjectName(u"ExportarPorProyeccion"_s);
    SuiteUi::Connect(perHeader, &QAction::triggered, m_window, [this] { ExportPdfPerHeader(); });
}

// The preview goes first: it uses the dialogs.
TNmPrdefReport::~TNmPrdefReport()
{
    closePreview();
}

void TNmPrdefReport::closePreview()
{
    // Deleting null does nothing, so this may be called with no preview open.
    delete m_preview.data();
}

// The build returns false when it was cancelled or did not complete. The cursor then goes back to
// where the clerk had it: started on row 7, the list returns to row 7. After a finished build the
// cursor is left alone.
bool TNmPrdefReport::run(const std::function<bool(IReportProgress *)> &build)
{
    SClientDataSet *list = m_dtm->QryNmPrdef();
    // -1 stands for a closed list, which has no row to go back to.
    const int clerksRow = list->Active() ? list->CurrentIndex() : -1;
    QtReportProgress progress(m_window);
    if (build(&progress))
        return true;
    if (clerksRow >= 0)
        list->MoveTo(clerksRow);
    return false;
}

void TNmPrdefReport::Preview()
{
    // A new build clears the earlier one, whatever becomes of the new one.
    closePreview();
    // Filled from inside the lambda, because run() passes back only whether the build finished.
    std::unique_ptr<PreparedReport> report;
    if (!run([&](IReportProgress *progress) {
            report = m_dtm->frxEstandar()->Prepare(progress);
            return report != nullptr;
        }))
        return;
    auto *preview = new ReportPreview(std::move(report), m_dialogs.get(), m_window);
    preview->setSuggestedExportFile(suggestedPdfFile());
    preview->setPdfSettings(TfrxEstandar::PdfExport(m_dtm->frxEstandar()->PdfA()));
    // It has the main window as parent, yet must be a window of its own rather than a child drawn
    // inside it.
    preview->setWindowFlag(Qt::Window);
    // Closing the preview destroys it together with its pages.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    m_preview = preview;
    preview->show();
}

// Only a suggestion for the save dialog; nothing is created. A company named "A/B" gives
// "Proyección definitiva A_B", then today's date in ISO form and ".pdf". A blank name, or a
// company dataset that is not open, gives the company's number instead.
QString TNmPrdefReport::suggestedPdfFile() const
{
    QString company = SysUtils::Trim(
        m_dtm->QryGnEmpreNOM_EMPR->DataSet()->Active() ? m_dtm->QryGnEmpreNOM_EMPR->AsString() : QString());
    if (company.isEmpty())
        company = QString::number(Application::Tag());
    // What a file name cannot hold on any of the clerks' systems.
    for (QChar &c : company) {
        // Codes below 0x20 are control characters; each character refused becomes one underscore.
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder can be unset or not exist on disk, so the home folder stands in for it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name = u"Proyección definitiva %1 %2.pdf"_s.arg(company, QDate::currentDate().toString(Qt::ISODate));
    return QDir(folder).filePath(name);
}

void TNmPrdefReport::PrinterSetup()
{
    // The dialog works on the report's own printer, so what is accepted here serves later direct
    // prints and, through copyDestination(), prints from the preview. Nothing is printed here,
    // hence the unused result.
    QPrintDialog dialog(&m_dtm->frxEstandar()->Printer(), m_window);
    dialog.setWindowTitle(u"Configurar impresora"_s);
    Dialogs::Exec(&dialog);
}

void TNmPrdefReport::PrintDirect()
{
    TfrxEstandar *report = m_dtm->frxEstandar();
    // The flag stays off in the report afterwards, and the preview's printDialog() reads the same
    // flag.
    report->SetShowPrintDialog(false);
    run([report](IReportProgress *progress) { return report->Print(report->Printer(), progress); });
}

void TNmPrdefReport::ExportPdfPerHeader()
{
    QFileDialog dialog(m_window, u"Carpeta de los PDF por proyección"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (Dialogs::Exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().constFirst();
    TfrxEstandar *report = m_dtm->frxEstandar();
    QStringList written;
    // The message appears only after a finished run. The count is filled in first, so a "%1" in
    // the folder's name is not replaced.
    if (run([&](IReportProgress *progress) { return report->ExportPdfPerHeader(folder, progress, &written); }))
        Dialogs::MessageBox(u"Se escribieron %1 archivos PDF en %2"_s.arg(written.size()).arg(folder), kCaption,
                            Dialogs::Information, m_window);
}

QString TNmPrdefReport::ExportPdf(const QString &fileName)
{
    // Uses the report's settings as they stand; the overload below sets its own for one call.
    return runBatch([&] { m_dtm->frxEstandar()->ExportPdf(fileName); });
}

// With perHeader, fileName is the folder that receives the files; otherwise it is the one file to
// write. The result is empty on success, else the error's message.
QString TNmPrdefReport::ExportPdf(const QString &fileName, bool perHeader, bool totals, bool pdfA)
{
    TfrxEstandar *report = m_dtm->frxEstandar();
    // Kept because the menu's check items share these settings, and a batch call must not change
    // what the clerk chose.
    const bool savedTotals = report->Totals(), savedPdfA = report->PdfA();
    report->SetTotals(totals);
    report->SetPdfA(pdfA);
    const QString error = runBatch([&] {
        if (perHeader)
            report->ExportPdfPerHeader(fileName);
        else
            report->ExportPdf(fileName);
    });
    // Reached after a failed build too, since runBatch() lets no exception from the build through.
    report->SetTotals(savedTotals);
    report->SetPdfA(savedPdfA);
    return error;
}

QString TNmPrdefReport::runBatch(const std::function<void()> &build)
{
    // A batch run has no one to see an empty report for a list that could
    // not open; it fails with the reason instead.
    if (!m_dtm->QryNmPrdef()->Active()) {
        // Only a window of this class can tell why its list is closed; for another, or when it
        // gives no reason, the general message is used.
        const auto *window = qobject_cast<TfrmFormaMaestro *>(m_window);
        const QString reason = window ? window->MotivoListaCerrada() : QString();
        return reason.isEmpty() ? u"La lista de proyecciones no está abierta."_s : reason;
    }
    try {
        build();
        return QString();
    } catch (const Exception &e) {
        // Exception comes first so that its own message is used, ahead of the more general
        // handlers.
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Error inesperado"_s;
    }
}

// --- the window's handler --------------------------------------------------

// Of the File menu's two print items, "Vista preliminar" (Imprimir1)
// previews and "Imprimir..." (Imprimir3) prints, as their captions say.
void TFrmNmPrdef::BtnReporteClick(QObject *Sender)
{
    // An empty name matches a child of any name, so the type alone decides. The report object must
    // already exist as a direct child of the window when a control is clicked.
    auto *report = findChild<TNmPrdefReport *>(QString(), Qt::FindDirectChildrenOnly);
    if (Sender == spbPreview() || Sender == Imprimir1())
        report->Preview();
    if (Sender == PrepararPgina1())
        report->PrinterSetup();
    if (Sender == spbReporte() || Sender == Imprimir3())
        report->PrintDirect();
}
