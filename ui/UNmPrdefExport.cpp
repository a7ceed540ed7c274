// The export items of the maintenance window.
#include "UNmPrdefExport.h"

#include "UNmPrdef.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "ui/dialogs.h"
#include "widgets/tzibraldbgrid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

namespace {

// Adds the Exportar menu and writes the chosen projection lists to a workbook or CSV file. Both
// ways in, ExportFromMenu() with its dialogs and Export() with plain arguments, open a read
// snapshot, let listsOf() turn the choice into lists with their columns, and pass these to
// ExportLists(). The menu path also asks for the file name and shows progress; Export() opens no
// box and returns the failure text, empty on success. The snapshot has to stay alive until the
// writing has ended.
const QString kCaption = u"Proyección Definitiva"_s;
const QString kXlsxFilter = u"Libro de Excel (*.xlsx)"_s;
const QString kCsvFilter = u"Valores separados por comas (*.csv)"_s;

// The columns a grid shows, titled as it titles them.
QList<TNmPrdefExportLists::Column> gridColumns(const TZibralDBgrid *grid)
{
    QList<TNmPrdefExportLists::Column> columns;
    // Hidden columns are skipped, so the file follows what the clerk sees, in the order Columns()
    // gives.
    for (const TGridColumn &c : grid->Columns())
        if (c.Visible)
            columns.append({c.FieldName, c.Title});
    return columns;
}

// The names the record panel shows beside the header grid's codes.
QList<TNmPrdefExportLists::Column> headerColumns(const TFrmNmPrdef *window)
{
    QList<TNmPrdefExportLists::Column> columns = gridColumns(window->DBGFrm());
    // These three are added whether or not the grid shows them, after its own columns.
    for (const QString &name : {u"DtfNmbEmpleado"_s, u"DtfApeEmpleado"_s, u"DtfNomDeja"_s})
        columns.append({name, QString()});
    return columns;
}

// A detail row of the whole company names the header it belongs to first.
QList<TNmPrdefExportLists::Column> detailColumns(const TZibralDBgrid *grid)
{
    return QList<TNmPrdefExportLists::Column>{{u"COD_EMPL"_s, QString()}, {u"NRO_CONT"_s, QString()}}
           + gridColumns(grid);
}

// Rethrows the stored exception to learn its type again. The pointer must not be null, so callers
// pass one taken in a catch block.
QString failureText(const std::exception_ptr &raised)
{
    try {
        std::rethrow_exception(raised);
    } catch (const Exception &e) {
        // Exception is tried first so that its own text is used; the general handlers below take
        // what is left, and the last one catches even types without a message.
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Error inesperado"_s;
    }
}

}  // namespace

TNmPrdefExport::TNmPrdefExport(TFrmNmPrdef *window)
    : QObject(window), m_window(window), m_lists(new TNmPrdefExportLists(window->DtmNmPrdef(), this))
{
    setObjectName(u"NmPrdefExport"_s);
    auto *bar = window->findChild<QMenuBar *>(u"MMnFrm"_s);
    // Without a menu bar no items are made, but Export() still works because it does not depend on
    // them.
    if (!bar)
        return;
    QMenu *menu = bar->addMenu(u"E&xportar"_s);
    menu->setObjectName(u"Exportar1"_s);
    // The menu offers four of the six choices; Novelties and Periods, the company-wide details on
    // their own, are picked by name in Export().
    addItem(menu, u"ExpEmpresa"_s, u"&Proyecciones de la empresa..."_s, Company);
    addItem(menu, u"ExpLista"_s, u"&Lista de proyecciones..."_s, Headers);
    menu->addSeparator();
    addItem(menu, u"ExpNovedades"_s, u"&Novedades de la proyección..."_s, CurrentNovelties);
    addItem(menu, u"ExpPrima"_s, u"P&rima de antigüedad de la proyección..."_s, CurrentPeriods);
}

TNmPrdefExport::~TNmPrdefExport() = default;

void TNmPrdefExport::addItem(QMenu *menu, const QString &name, const QString &text, Lists lists)
{
    QAction *item = menu->addAction(text);
    item->setObjectName(name);
    // The choice is captured by value, since the lambda runs long after this call has returned.
    connect(item, &QAction::triggered, this, [this, lists] { ExportFromMenu(lists); });
}

QString TNmPrdefExport::listClosedReason() const
{
    if (m_window->DtmNmPrdef()->QryNmPrdef()->Active())
        return QString();
    // An empty result means the list is open, so a closed list must always give some text; the
    // general sentence stands in when the window has no reason to offer.
    const QString reason = m_window->MotivoListaCerrada();
    return reason.isEmpty() ? u"La lista de proyecciones no está abierta."_s : reason;
}

// The sheets of one workbook read one state of the data: what others store
// while it is written is in none of them, rather than in some.
SReadSnapshot TNmPrdefExport::readSnapshot() const
{
    // The snapshot belongs to the connection of the header dataset. The caller must keep the
    // returned object in a named variable, as a temporary would end before the first row is read.
    return SReadSnapshot(m_window->DtmNmPrdef()->QryNmPrdef()->RemoteServer());
}

std::vector<ExportList> TNmPrdefExport::listsOf(Lists lists)
{
    // The push order is the order of the lists in the file: for Company it is headers, novelties,
    // periods. DBGrid2 supplies the novelty columns and DBGrid1 the period columns.
    std::vector<ExportList> out;
    switch (lists) {
    case Company:
        out.push_back(m_lists->CompanyHeaders(headerColumns(m_window)));
        out.push_back(m_lists->CompanyNovelties(detailColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid2"_s))));
        out.push_back(m_lists->CompanyPeriods(detailColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid1"_s))));
        break;
    case Headers:
        out.push_back(m_lists->CompanyHeaders(headerColumns(m_window)));
        break;
    case Novelties:
        out.push_back(m_lists->CompanyNovelties(detailColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid2"_s))));
        break;
    case Periods:
        out.push_back(m_lists->CompanyPeriods(detailColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid1"_s))));
        break;
    case CurrentNovelties:
        // The current lists belong to a single header, so the employee and contract columns added
        // for the company lists are left out.
        out.push_back(m_lists->CurrentNovelties(gridColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid2"_s))));
        break;
    case CurrentPeriods:
        out.push_back(m_lists->CurrentPeriods(gridColumns(m_window->findChild<TZibralDBgrid *>(u"DBGrid1"_s))));
        break;
    }
    return out;
}

QString TNmPrdefExport::askFileName(Lists lists)
{
    // A workbook holds the company's three lists; a CSV file one list only.
    const QStringList filters = lists == Company ? QStringList{kXlsxFilter} : QStringList{kXlsxFilter, kCsvFilter};
    QFileDialog dialog(m_window, u"Exportar"_s, QString(), filters.join(u";;"_s));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(u"xlsx"_s);
    // The suffix completes a name typed without one and has to follow the filter: "lista" becomes
    // lista.csv under the CSV filter and lista.xlsx under the other. The initial xlsx matches the
    // filter offered first.
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString &filter) { dialog.setDefaultSuffix(filter == kCsvFilter ? u"csv"_s : u"xlsx"_s); });
    if (Dialogs::Exec(&dialog) != QDialog::Accepted)
        return QString();
    // An empty text tells the caller to stop, both after a cancel and if the dialog returns no
    // file.
    return dialog.selectedFiles().value(0);
}

void TNmPrdefExport::ExportFromMenu(Lists lists)
{
    // The two company choices need the header list open and are refused before a file name is
    // asked for; the two lists of the current projection go on without this test.
    const bool company = lists == Company || lists == Headers;
    if (company) {
        const QString reason = listClosedReason();
        if (!reason.isEmpty()) {
            Dialogs::MessageBox(reason, kCaption, Dialogs::Error, m_window);
            return;
        }
    }
    const QString fileName = askFileName(lists);
    if (fileName.isEmpty())
        return;

    // The number of rows is not known before the end: a busy bar and the
    // count so far. The box is application-modal, so the events run while
    // it shows reach it alone: it repaints and takes the cancel click.
    QProgressDialog box(m_window);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(u"Exportar"_s);
    box.setLabelText(u"Exportando..."_s);
    box.setCancelButtonText(u"Cancelar"_s);
    // With closing and resetting by itself turned off, the box stays up until the writing has
    // ended or failed.
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setRange(0, 0);
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    // Called with the row count so far; returning false asks the export to stop. It captures
    // locals by reference, so it may be used only while this method runs.
    const ExportProgress progress = [&](qint64 rows) {
        written = rows;
        emit rowsExported(rows);
        // A short export ends before the delay and shows no box. Events are processed only once
        // the box is visible, since until then nothing would keep clicks from reaching the window
        // in the middle of the export.
        if (!box.isVisible() && clock.elapsed() >= m_progressDelay)
            box.show();
        if (box.isVisible()) {
            box.setLabelText(u"Exportando: %1 filas"_s.arg(rows));
            QCoreApplication::processEvents();
        }
        return !box.wasCanceled();
    };
    std::exception_ptr raised;
    // This starting value stays only when something is thrown, and that case is tested first
    // below.
    ExportResult result = ExportResult::Cancelled;
    try {
        // Declared before the lists, so it is destroyed after them and covers the whole writing.
        const SReadSnapshot snapshot = readSnapshot();
        std::vector<ExportList> exported = listsOf(lists);
        result = ExportLists(fileName, exported, progress);
    } catch (...) {
        // The exception is kept and reported later, so the snapshot has ended and the progress box
        // is closed before the message waits for the clerk.
        raised = std::current_exception();
    }
    // Closing a QProgressDialog counts as a cancel, so the outcome is taken from result and not
    // asked of the box again.
    box.close();
    if (raised) {
        Dialogs::MessageBox(u"No se pudo exportar: %1\nNo se escribió ningún archivo."_s.arg(failureText(raised)),
                            kCaption, Dialogs::Error, m_window);
        return;
    }
    if (result == ExportResult::Cancelled) {
        Dialogs::MessageBox(u"Exportación cancelada: no se escribió ningún archivo."_s, kCaption, Dialogs::Information,
                            m_window);
        return;
    }
    // The count is the last one reported to progress. The file name is filled in last, so a %1
    // inside it is not replaced by another value.
    Dialogs::MessageBox(u"Se exportaron %1 filas a \"%2\"."_s.arg(written).arg(fileName), kCaption,
                        Dialogs::Information, m_window);
}

QString TNmPrdefExport::Export(const QString &fileName, const QString &list)
{
    // Tested for whatever list is asked for, since all four choices here are company-wide.
    const QString reason = listClosedReason();
    if (!reason.isEmpty())
        return reason;
    // Left without a value because each branch below either sets it or returns.
    Lists lists;
    if (list.isEmpty())
        lists = Company;
    else if (list == u"headers")
        lists = Headers;
    else if (list == u"novelties")
        lists = Novelties;
    else if (list == u"periods")
        lists = Periods;
    else
        return u"La lista \"%1\" no existe: headers, novelties o periods."_s.arg(list);
    // The suffix is compared without regard to case, so datos.CSV is refused too when no single
    // list was named.
    if (lists == Company && fileName.endsWith(u".csv"_s, Qt::CaseInsensitive))
        return u"Un archivo CSV guarda una sola lista: elija headers, novelties o periods."_s;
    try {
        const SReadSnapshot snapshot = readSnapshot();
        std::vector<ExportList> exported = listsOf(lists);
        // No progress function is passed, so this path neither emits rowsExported nor offers a
        // cancel.
        ExportLists(fileName, exported);
        return QString();
    } catch (...) {
        return failureText(std::current_exception());
    }
}
