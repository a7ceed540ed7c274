// The window's period and contract checks.
#include "UNmPrdefChecks.h"

#include "DNmPrdef.h"
#include "NmPrdefChecksData.h"
#include "PeriodChecks.h"
#include "UNmPrdef.h"
#include "periodwarningdelegate.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "session/application.h"
#include "session/globals.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "widgets/tzibraldbgrid.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;
using SysUtils::DateToStr;
using SysUtils::FloatToStr;

namespace {

// Adds three entries to the window's Herramientas menu and carries them out. The period checks
// work as a loop: apply() puts a delegate on one column of DBGrid1 and ties refresh() to the
// signals of the period dataset, and refresh() recomputes the reasons and hands them to the
// delegate. SetEnabled() also stores the choice, while Restore() reads it back and goes through
// the same apply(). The other two entries read through data(), which passes on the window's
// connection first, and show the answer in a dialog or message box.
const QString kCaption = u"Proyección Definitiva"_s;
const QString kMarkField = u"DtfNmbConce"_s;

// zhost's settings file, where the host keeps the clerk's other choices.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, u"cnmprdef"_s, u"zhost"_s);
}

// A user code is a key of its own: a slash in it must not open a group.
QString userKey(const QString &user)
{
    // Spaces around the code are dropped, so " ana " and "ana" share one key; "ana/2" becomes
    // revisionPeriodos/ana%2F2.
    return u"revisionPeriodos/"_s + QString::fromLatin1(QUrl::toPercentEncoding(user.trimmed()));
}

QMenu *toolsMenu(QMenuBar *bar)
{
    // The menu is found by object name, so an existing Herramientas1 is extended and a second one
    // is not added beside it.
    if (auto *menu = bar->findChild<QMenu *>(u"Herramientas1"_s))
        return menu;
    QMenu *menu = bar->addMenu(u"&Herramientas"_s);
    menu->setObjectName(u"Herramientas1"_s);
    return menu;
}

// Builds up to two lines, leaving out a kind that was not found. With contracts 12 and 15 holding
// 3 and 2 novelties, the second line ends in "en 12 (3), 15 (2)".
QString joinOthers(const OtherContracts &found)
{
    QStringList lines;
    if (!found.activeContracts.isEmpty())
        lines << u"- Contratos activos: %1"_s.arg(found.activeContracts.join(u", "_s));
    if (!found.noveltiesByContract.isEmpty()) {
        QStringList parts;
        // Both values go in with one arg() call, so a percent sign inside a contract number is not
        // taken for a placeholder.
        for (const auto &[contract, count] : found.noveltiesByContract)
            parts << u"%1 (%2)"_s.arg(contract, QString::number(count));
        lines << u"- Novedades de nómina: %1, en %2"_s.arg(QString::number(found.novelties()), parts.join(u", "_s));
    }
    return lines.join(u'\n');
}

}  // namespace

TNmPrdefChecks::TNmPrdefChecks(TFrmNmPrdef *window) : QObject(window), m_window(window)
{
    setObjectName(u"NmPrdefChecks"_s);
    QMenu *menu = toolsMenu(window->MMnFrm());

    m_revisar = menu->addAction(u"&Revisar periodos de prima"_s);
    m_revisar->setObjectName(u"RevisarPeriodos1"_s);
    m_revisar->setCheckable(true);
    // triggered answers the clerk's click but not setChecked(), so apply() can set the tick
    // without coming back here and storing the choice again.
    SuiteUi::Connect(m_revisar, &QAction::triggered, window, [this](bool checked) { SetEnabled(checked); });

    QAction *lista = menu->addAction(u"&Advertencias de periodos de la empresa..."_s);
    lista->setObjectName(u"AdvertenciasPeriodos1"_s);
    SuiteUi::Connect(lista, &QAction::triggered, window, [this] { ShowCompanyWarnings(); });

    QAction *otros = menu->addAction(u"&Otros contratos del empleado..."_s);
    otros->setObjectName(u"OtrosContratos1"_s);
    SuiteUi::Connect(otros, &QAction::triggered, window, [this] { ShowOtherContracts(); });
}

TNmPrdefChecks::~TNmPrdefChecks()
{
    // The connections end here, before the members are destroyed; the QObject base would drop them
    // only afterwards, when refresh() could no longer use m_delegate.
    for (const auto &c : std::as_const(m_watching))
        disconnect(c);
}

// A session without a user code has nothing to remember the choice by.
bool TNmPrdefChecks::Remembered(const QString &user)
{
    if (user.trimmed().isEmpty())
        return false;
    return settings()->value(userKey(user), false).toBool();
}

void TNmPrdefChecks::Remember(const QString &user, bool on)
{
    if (user.trimmed().isEmpty())
        return;
    // One settings object serves both the write and the sync, which puts the choice in the file
    // before this returns.
    const auto s = settings();
    s->setValue(userKey(user), on);
    s->sync();
}

void TNmPrdefChecks::Restore()
{
    // Goes to apply() and not SetEnabled(), so restoring a choice does not write it back. Without
    // a user code the checks are switched off.
    apply(Remembered(gStCodiUsua));
}

void TNmPrdefChecks::SetEnabled(bool on)
{
    apply(on);
    Remember(gStCodiUsua, on);
}

TZibralDBgrid *TNmPrdefChecks::periodsGrid() const
{
    return m_window->findChild<TZibralDBgrid *>(u"DBGrid1"_s);
}

int TNmPrdefChecks::markColumn() const
{
    // A negative answer means the grid has no such column; the marks then go to the first one
    // instead of being lost.
    const int column = NumeroColumna(periodsGrid(), kMarkField);
    return column >= 0 ? column : 0;
}

void TNmPrdefChecks::apply(bool on)
{
    // The tick is set before the early return, so the menu agrees with the state even when nothing
    // else has to change.
    m_revisar->setChecked(on);
    // Switching on twice must stop here: a second pass would wrap the delegate in another one and
    // double the connections.
    if (on == m_enabled)
        return;
    m_enabled = on;
    TZibralDBgrid *grid = periodsGrid();
    if (!grid)
        return;

    if (!on) {
        for (const auto &c : std::as_const(m_watching))
            disconnect(c);
        m_watching.clear();
        // The column is the one remembered at installation, not looked up again, and it is cleared
        // only if it still holds this delegate. This comes before the delete because the view does
        // not own its delegates.
        if (m_markColumn >= 0 && grid->itemDelegateForColumn(m_markColumn) == m_delegate)
            grid->setItemDelegateForColumn(m_markColumn, nullptr);
        // m_delegate is a QPointer and turns null with this delete, which is what refresh() tests
        // to know the checks are off.
        delete m_delegate;
        m_markColumn = -1;
        grid->viewport()->update();
        return;
    }

    m_markColumn = markColumn();
    // The new delegate receives the grid's general delegate and is owned by this object, so it
    // must be deleted when the checks go off.
    m_delegate = new PeriodWarningDelegate(grid->itemDelegate(), this);
    grid->setItemDelegateForColumn(m_markColumn, m_delegate);

    SClientDataSet *periods = m_window->DtmNmPrdef()->QryNmPrpan();
    const auto again = [this] { refresh(); };
    // All of these signals lead to the same full pass, since refresh() recomputes the whole list
    // of reasons and not just that of the changed row. The connections are kept so that switching
    // off can undo exactly these.
    m_watching = {
        connect(periods, &SClientDataSet::dataSetReset, this, again),
        connect(periods, &SClientDataSet::rowsFetched, this, again),
        connect(periods, &SClientDataSet::rowInserted, this, again),
        connect(periods, &SClientDataSet::rowRemoved, this, again),
        connect(periods, &SClientDataSet::rowChanged, this, again),
        connect(periods, &SClientDataSet::fieldWritten, this, again),
        connect(periods, &SClientDataSet::stateChanged, this, again),
    };
    // Rows loaded before the connections were made have already sent their signals, so a first
    // pass is needed or they would stay unmarked until the next change.
    refresh();
}

// Runs inside the dataset's own operations: a check must never break what
// the clerk is doing, so what it cannot read simply shows no mark.
void TNmPrdefChecks::refresh()
{
    if (!m_delegate)
        return;
    QList<QStringList> reasons;
    try {
        reasons = PeriodChecks::Check(TNmPrdefChecksData::PeriodsOf(m_window->DtmNmPrdef()->QryNmPrpan()));
    } catch (const std::exception &) {
        // An empty list still goes to the delegate below, so marks from an earlier pass do not
        // outlive the data they were worked out from.
        reasons.clear();
    }
    m_delegate->SetReasons(reasons);
    if (TZibralDBgrid *grid = periodsGrid())
        grid->viewport()->update();
}

TNmPrdefChecksData *TNmPrdefChecks::data()
{
    // Created on first use and owned by this object, so a window whose clerk asks for neither list
    // builds no extra datasets.
    if (!m_data)
        m_data = new TNmPrdefChecksData(this);
    // Set on each call and not just at creation, so a later read uses the connection the window
    // has at that moment.
    m_data->SetRemoteServer(m_window->DCOMCnction());
    return m_data;
}

void TNmPrdefChecks::ShowCompanyWarnings()
{
    const QList<PeriodWarning> warnings = data()->CompanyWarnings(Application::Tag());
    if (warnings.isEmpty()) {
        Dialogs::MessageBox(u"Ningún periodo de prima de la empresa tiene advertencias."_s, kCaption,
                            Dialogs::Information, m_window);
        return;
    }

    // The dialog lives on the stack and owns the table and the buttons, so all of them go when the
    // method ends.
    QDialog dialog(m_window);
    dialog.setObjectName(u"DlgAdvertenciasPeriodos"_s);
    dialog.setWindowTitle(u"Advertencias de periodos de prima"_s);
    auto *table = new QTableWidget(int(warnings.size()), 6, &dialog);
    table->setObjectName(u"TblAdvertencias"_s);
    table->setHorizontalHeaderLabels(
        {u"Identificación"_s, u"Contrato"_s, u"Secuencial"_s, u"Periodo"_s, u"Causación"_s, u"Advertencia"_s});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    for (int row = 0; row < warnings.size(); ++row) {
        const PeriodWarning &w = warnings[row];
        // The range needs both dates; with just one of them valid the cell stays empty instead of
        // showing half a range.
        const QString causacion = w.causacionDesde.isValid() && w.causacionHasta.isValid()
                                      ? u"%1 - %2"_s.arg(DateToStr(w.causacionDesde), DateToStr(w.causacionHasta))
                                      : QString();
        // The order must match the six header labels above, because cells are placed by position.
        const QStringList cells{FloatToStr(w.codEmpl),      w.nroCont, QString::number(w.secEmpl),
                                QString::number(w.perDisf), causacion, w.reason};
        // The table takes ownership of the items it is given.
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role, so it arrives as rejected and not as accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog.resize(760, 420);
    Dialogs::Exec(&dialog);
}

void TNmPrdefChecks::ShowOtherContracts()
{
    TDtmNmPrdef *dtm = m_window->DtmNmPrdef();
    SClientDataSet *headers = dtm->QryNmPrdef();
    // An inactive list, an empty one and a header still without an employee code all end in the
    // same message, before the code and contract are read.
    if (!headers->Active() || headers->IsEmpty() || dtm->QryNmPrdefCOD_EMPL->IsNull()) {
        Dialogs::MessageBox(u"No hay un empleado en la proyección actual."_s, kCaption, Dialogs::Information, m_window);
        return;
    }
    const double employee = dtm->QryNmPrdefCOD_EMPL->AsFloat();
    // The trimmed number serves both as the contract to exclude and as the text of the messages,
    // so padding in the field affects neither.
    const QString contract = SysUtils::Trim(dtm->QryNmPrdefNRO_CONT->AsString());
    const OtherContracts found = data()->OtherContractsOf(Application::Tag(), employee, contract);
    if (found.isEmpty()) {
        Dialogs::MessageBox(u"El empleado %1 no tiene novedades de nómina ni contratos activos con un número de "
                            "contrato distinto de %2."_s.arg(FloatToStr(employee), contract),
                            kCaption, Dialogs::Information, m_window);
        return;
    }
    Dialogs::MessageBox(
        u"El empleado %1 tiene, con un número de contrato distinto de %2:\n"_s.arg(FloatToStr(employee), contract)
            + joinOthers(found),
        kCaption, Dialogs::Warning, m_window);
}
