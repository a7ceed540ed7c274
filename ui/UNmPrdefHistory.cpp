// The window's change history of the current projection.
#include "UNmPrdefHistory.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"

#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Reads the stored changes of the projection under the header list's cursor and lays them out as
// text rows in a modal dialog. One action is the way in: the menu bar, the context menus of two
// labels and a double-click on them lead to it, and its enabled state, worked out again on the
// header dataset's signals, gates them. Triggering it binds the header's three key values to the
// history query, reopens the query and turns each record into one row. The header, novelty and
// period datasets serve there only to give stored column names their captions.
const QString kCaption = u"Historial de cambios"_s;
const QString kHowToOpen = u"Doble clic o clic derecho: "_s;

// The match is exact, so the caller trims the code first. A code outside the three is shown as it
// is: "U" gives "Modificación", while "X" stays "X".
QString operationText(const QString &code)
{
    if (code == u"I")
        return u"Inserción"_s;
    if (code == u"U")
        return u"Modificación"_s;
    if (code == u"D")
        return u"Borrado"_s;
    return code;
}

// The names tested here are the ones datasetOf() tests; a table added to one needs adding to the
// other to get both its caption and its column names.
QString tableText(const QString &table)
{
    if (table == u"NM_PRDEF")
        return u"Proyección"_s;
    if (table == u"NM_PRNOV")
        return u"Novedad"_s;
    if (table == u"NM_PRPAN")
        return u"Periodo"_s;
    return table;
}

// Null, and the undefined value that reading past the end of a short array gives, show as
// "(vacío)"; an empty string stays blank, so the two can be told apart. Values are expected as
// JSON strings, since toString() converts no numbers.
QString valueText(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined() ? u"(vacío)"_s : v.toString();
}

}  // namespace

TFrmHistorialCambios::TFrmHistorialCambios(QWidget *parent) : QDialog(parent), m_grid(new QTableWidget(this))
{
    setObjectName(u"FrmHistorialCambios"_s);
    setWindowTitle(kCaption);
    m_grid->setObjectName(u"GrdHistorial"_s);
    m_grid->setColumnCount(ColumnCount);
    // The captions follow the order of the Column enum, as do the cells given to AddRow().
    m_grid->setHorizontalHeaderLabels(
        {u"Fecha"_s, u"Usuario"_s, u"Operación"_s, u"Registro"_s, u"Clave"_s, u"Cambios"_s});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setWordWrap(true);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box reports it through rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addWidget(buttons);
    resize(900, 420);
}

// Missing cells become empty text and cells past the last column are dropped, because value()
// returns an empty string for an index out of range. The grid owns the items.
void TFrmHistorialCambios::AddRow(const QStringList &cells)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    // items show their text as it is: a stored value is never markup
    for (int c = 0; c < ColumnCount; ++c)
        m_grid->setItem(row, c, new QTableWidgetItem(cells.value(c)));
}

TNmPrdefHistory::TNmPrdefHistory(TFrmNmPrdef *window, TDtmNmPrdef *dtm)
    : QObject(window),
      m_window(window),
      m_dtm(dtm),
      m_action(new QAction(kCaption, window)),
      m_qryNmPrhis(new SClientDataSet(u"QryNmPrhis"_s, this))
{
    setObjectName(u"NmPrdefHistory"_s);
    m_action->setObjectName(u"HistorialCambios1"_s);
    window->MMnFrm()->addAction(m_action);
    SuiteUi::Connect(m_action, &QAction::triggered, window, [this] { Show(); });
    offerOn(window->PnlStatus());
    offerOn(window->pnlAuditor());

    // the server runs a query of its own for it; the text names its parameters
    m_qryNmPrhis->SetProviderName(u"DtsPNmPrhis"_s);
    m_qryNmPrhis->SetSQL({u"SELECT * FROM NM_PRHIS"_s, u"WHERE COD_EMPR = :PSMCODEMPR"_s,
                          u"AND COD_EMPL = :PFLCODEMPL"_s, u"AND NRO_CONT = :PSTNROCONT"_s});
    // The values are set at each showing; here the parameters only get their names and types,
    // which must match the names in the text above.
    m_qryNmPrhis->Params()->Add(u"PSMCODEMPR"_s, ftSmallint);
    m_qryNmPrhis->Params()->Add(u"PFLCODEMPL"_s, ftFloat);
    m_qryNmPrhis->Params()->Add(u"PSTNROCONT"_s, ftString);

    SClientDataSet *headers = dtm->QryNmPrdef();
    // Opening, fetching, editing, moving and removing rows can each change whether the cursor
    // stands on a stored header, so each of these signals leads to the same check.
    connect(headers, &SClientDataSet::dataSetReset, this, &TNmPrdefHistory::updateEnabled);
    connect(headers, &SClientDataSet::rowsFetched, this, &TNmPrdefHistory::updateEnabled);
    connect(headers, &SClientDataSet::stateChanged, this, &TNmPrdefHistory::updateEnabled);
    connect(headers, &SClientDataSet::currentChanged, this, &TNmPrdefHistory::updateEnabled);
    connect(headers, &SClientDataSet::rowRemoved, this, &TNmPrdefHistory::updateEnabled);
    // The list may already be open at this point, with no signal to come.
    updateEnabled();
}

void TNmPrdefHistory::offerOn(QLabel *label)
{
    // the label's menu is the item itself, so it is enabled exactly when the
    // item is; the label takes no focus
    label->addAction(m_action);
    // With this policy Qt builds the context menu from the label's own actions, so no menu code is
    // needed here.
    label->setContextMenuPolicy(Qt::ActionsContextMenu);
    label->installEventFilter(this);
}

bool TNmPrdefHistory::eventFilter(QObject *watched, QEvent *event)
{
    // says how, where the label has no tooltip of its own (the status label
    // has one on a closed list) and there is a history to show
    if (event->type() == QEvent::ToolTip && m_action->isEnabled()) {
        // The cast holds because offerOn() installs this filter on labels only.
        auto *label = static_cast<QLabel *>(watched);
        if (label->toolTip().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), kHowToOpen + m_action->text(), label);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // through the item: its handler reports errors, and a disabled item
        // does nothing
        m_action->trigger();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TNmPrdefHistory::updateEnabled()
{
    // The data module is held by a guarded pointer; once it is destroyed the item is simply
    // disabled.
    const SClientDataSet *headers = m_dtm ? m_dtm->QryNmPrdef() : nullptr;
    // A header being inserted is not stored yet. One being edited keeps the item enabled, as its
    // stored row can have a history.
    m_action->setEnabled(headers && headers->Active() && !headers->IsEmpty() && headers->State() != dsInsert);
}

// Null for an unknown table, which makes changesText() fall back to the raw column names. The data
// module must still exist; Show() checks that before it gets here.
SClientDataSet *TNmPrdefHistory::datasetOf(const QString &table) const
{
    if (table == u"NM_PRDEF")
        return m_dtm->QryNmPrdef();
    if (table == u"NM_PRNOV")
        return m_dtm->QryNmPrnov();
    if (table == u"NM_PRPAN")
        return m_dtm->QryNmPrpan();
    return nullptr;
}

// The JSON is an object of column name to a pair, old value then new. With a field shown as
// "Concepto", {"COD_CONC":[null,"12"]} gives "Concepto: (vacío) → 12". Text that does not parse as
// an object gives an empty result.
QString TNmPrdefHistory::changesText(const QString &table, const QString &json) const
{
    const QJsonObject changes = QJsonDocument::fromJson(json.toUtf8()).object();
    const SClientDataSet *ds = datasetOf(table);
    QStringList parts;
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        const SField *field = ds ? ds->FindField(it.key()) : nullptr;
        const QString name = field ? field->DisplayName() : it.key();
        const QJsonArray pair = it.value().toArray();
        // The three texts are filled in by one call, so a stored value that contains "%1" is not
        // taken for a place marker.
        parts.append(u"%1: %2 → %3"_s.arg(name, valueText(pair.at(0)), valueText(pair.at(1))));
    }
    return parts.join(u"; "_s);
}

void TNmPrdefHistory::Show()
{
    if (!m_dtm || !m_action->isEnabled())
        return;
    // the header as stored: what an edit not yet posted shows has no history
    SClientDataSet *headers = m_dtm->QryNmPrdef();
    const int current = headers->CurrentIndex();
    m_qryNmPrhis->SetRemoteServer(m_window->DCOMCnction());
    m_qryNmPrhis->ParamByName(u"PSMCODEMPR"_s)->SetValue(headers->RowValue(current, m_dtm->QryNmPrdefCOD_EMPR));
    m_qryNmPrhis->ParamByName(u"PFLCODEMPL"_s)->SetValue(headers->RowValue(current, m_dtm->QryNmPrdefCOD_EMPL));
    m_qryNmPrhis->ParamByName(u"PSTNROCONT"_s)->SetValue(headers->RowValue(current, m_dtm->QryNmPrdefNRO_CONT));

    TFrmHistorialCambios dialog(m_window);
    // An earlier showing that ended in an exception can have left the query open; closing it first
    // lets Open() read with the parameters just set.
    m_qryNmPrhis->Close();
    m_qryNmPrhis->Open();
    for (m_qryNmPrhis->First(); !m_qryNmPrhis->Eof(); m_qryNmPrhis->Next()) {
        // Trimmed once here because both tableText() and datasetOf() compare whole names.
        const QString table = m_qryNmPrhis->FieldByName(u"HIS_TABL"_s)->AsString().trimmed();
        dialog.AddRow({m_qryNmPrhis->FieldByName(u"HIS_FECH"_s)->DisplayText(),
                       m_qryNmPrhis->FieldByName(u"COD_USUA"_s)->AsString().trimmed(),
                       operationText(m_qryNmPrhis->FieldByName(u"HIS_OPER"_s)->AsString().trimmed()), tableText(table),
                       m_qryNmPrhis->FieldByName(u"HIS_CLAV"_s)->AsString(),
                       changesText(table, m_qryNmPrhis->FieldByName(u"HIS_CAMB"_s)->AsString())});
    }
    // The rows are already copied into the grid as text, so the query need not stay open while the
    // dialog runs.
    m_qryNmPrhis->Close();
    dialog.GrdHistorial()->resizeColumnsToContents();
    Dialogs::Exec(&dialog);
}
