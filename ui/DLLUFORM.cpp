/*
 * Runs a modal pick list over one work dataset that is reused from run to run. Capturar resets the
 * state of the previous run, opens the query without rows and shows the dialog; FormShow then
 * loads the rows or starts the query by example. Typing either moves the cursor or, after a pause,
 * filters the list on the server. Acceptance collects values into FValores and writes them to the
 * target fields, and Capturar copies them to the caller once the dialog has closed. The button,
 * target dataset and titles are held only as pointers, so acceptance and labelling depend on what
 * the current run has set.
 */
#include "DLLUFORM.h"

#include "ui_DLLUFORM.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "forms/tfrmformamaestro.h"
#include "net/sdcomconnection.h"
#include "widgets/providerconditions.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tznavegador.h"
#include "widgets/tzpfield.h"
#include "widgets/tzscmbcodigo.h"
#include "widgets/tzsdbqbe.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>

namespace {

// The QPointer turns null by itself when the dialog is destroyed, so callers of Instance() get
// null and not a dangling pointer.
QPointer<TCaptura> &instance()
{
    static QPointer<TCaptura> captura;
    return captura;
}

// Lets names be compared without regard to case or outer blanks: " cod_empl" and "COD_EMPL" become
// equal.
QString normalised(const QString &name)
{
    return SysUtils::UpperCase(SysUtils::Trim(name));
}

// The window's connection, for a lookup that names no target dataset.
SDCOMConnection *windowConnection()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *window = qobject_cast<TfrmFormaMaestro *>(w))
            return window->DCOMCnction();
    }
    // Without an open master window the lookup is left with no connection from here.
    return nullptr;
}

}  // namespace

TCaptura::TCaptura(QWidget *parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::TCaptura>()),
      m_cdsTmp(new SClientDataSet(QStringLiteral("CdsTmp"), this)),
      m_datos1(new TDataSource(this)),
      m_tmrContiene(new QTimer(this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Captura"));
    // No border icons. It opens at its designed size and can be made larger
    // for long names; the grid and its last column take the extra width.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(721, 409);
    setMinimumSize(721, 409);
    setSizeGripEnabled(true);
    ui->LayPrincipal->setStretchFactor(ui->LayLista, 1);
    // The dialog built last is the one EjecutarLista will use.
    instance() = this;

    m_cdsTmp->SetProviderName(QStringLiteral("DtsPTemporal"));
    m_cdsTmp->SetSAuditFields(false);
    m_cdsTmp->SetCompany(0);
    m_cdsTmp->AfterOpen = [this](SClientDataSet *ds) { CdsTmpAfterOpen(ds); };
    m_datos1->setObjectName(QStringLiteral("Datos1"));
    m_datos1->SetDataSet(m_cdsTmp);

    TZibralDBgrid *grid = ui->DBGrid1;
    grid->SetDataSource(m_datos1);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->SetOptions(TZibralDBgrid::dgTitles | TZibralDBgrid::dgIndicator | TZibralDBgrid::dgConfirmDelete
                     | TZibralDBgrid::dgCancelOnExit);
    grid->SetReadOnly(true);
    grid->SetDefaultDrawing(false);
    grid->SetColorFilaA(Qt::white);
    grid->SetColorFilaB(QGuiApplication::palette().color(QPalette::ToolTipBase));
    grid->SetColorFoco(QGuiApplication::palette().color(QPalette::Highlight));

    ui->ZNavegador1->SetDataSource(m_datos1);
    ui->ZNavegador1->SetVisibleButtons(TZNavegador::bsFirst | TZNavegador::bsPrior | TZNavegador::bsNext
                                       | TZNavegador::bsLast);
    ui->ZNavegador1->SetFlat(true);
    ui->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    // Stays off until Datos1DataChange finds a row to accept.
    ui->BitBtnAceptar->setEnabled(false);

    SuiteUi::Connect(ui->BitBtnAceptar, &QPushButton::clicked, this, [this] {
        // "Aceptar" closes with OK after its handler, also when it failed
        const auto close = qScopeGuard([this] { done(QDialog::Accepted); });
        BitBtnAceptarClick(ui->BitBtnAceptar);
    });
    SuiteUi::Connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    SuiteUi::Connect(grid, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(ui->DBGrid1); });
    // activated fires only when the user picks an entry, so filling the combo from code does not
    // come through here. currentIndexChanged, connected further down, also fires for changes made
    // by code, which FormShow relies on to set up the "contiene" option.
    SuiteUi::Connect(ui->CmbCampos, &QComboBox::activated, this, [this] { CmbCamposClick(ui->CmbCampos); });
    SuiteUi::Connect(ui->edtBusqueda, &QLineEdit::textChanged, this, [this] { edtBusquedaChange(ui->edtBusqueda); });
    SuiteUi::Connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(ui->SpeedButton1); });
    // The filter sees a key press before the box does, which is the moment when the text can still
    // be saved for an undo.
    ui->edtBusqueda->installEventFilter(this);
    // No column of a value list holds more: a longer text could match nothing,
    // yet every keystroke would search the whole list with it.
    ui->edtBusqueda->setMaxLength(kMaxSearchLength);

    // long enough to take a word typed at speed as one search, short enough
    // that the list follows the typing
    m_tmrContiene->setObjectName(QStringLiteral("TmrContiene"));
    // Starting a running timer begins its interval again: keys struck 100 ms apart give a single
    // timeout, 250 ms after the last one.
    m_tmrContiene->setSingleShot(true);
    m_tmrContiene->setInterval(250);
    SuiteUi::Connect(m_tmrContiene, &QTimer::timeout, this, [this] { BuscarContiene(); });
    SuiteUi::Connect(ui->ChkContiene, &QCheckBox::toggled, this, [this] { ChkContieneClick(ui->ChkContiene); });
    SuiteUi::Connect(ui->CmbCampos, &QComboBox::currentIndexChanged, this, [this] { actualizarContiene(); });
    ui->ChkContiene->setEnabled(false);

    // Datos1's data change: the rows the work dataset holds changed
    const auto dataChange = [this] { Datos1DataChange(m_datos1, nullptr); };
    // Each of these signals can turn an empty list into a filled one or the reverse; the handler
    // works out the button's state afresh, so repeated signals do no harm.
    SuiteUi::Connect(m_cdsTmp, &SClientDataSet::dataSetReset, this, dataChange);
    SuiteUi::Connect(m_cdsTmp, &SClientDataSet::rowsFetched, this, dataChange);
    SuiteUi::Connect(m_cdsTmp, &SClientDataSet::rowInserted, this, dataChange);
    SuiteUi::Connect(m_cdsTmp, &SClientDataSet::rowRemoved, this, dataChange);
    SuiteUi::Connect(m_cdsTmp, &SClientDataSet::currentChanged, this, dataChange);
}

TCaptura::~TCaptura()
{
    // the work dataset goes before the grid that shows it
    m_datos1->SetDataSet(nullptr);
}

TCaptura *TCaptura::Instance()
{
    return instance();
}

TZsCmbCodigo *TCaptura::CmbCampos() const
{
    return ui->CmbCampos;
}
QLineEdit *TCaptura::edtBusqueda() const
{
    return ui->edtBusqueda;
}
QCheckBox *TCaptura::ChkContiene() const
{
    return ui->ChkContiene;
}
QLineEdit *TCaptura::edtValor() const
{
    return ui->edtValor;
}
QToolButton *TCaptura::SpeedButton1() const
{
    return ui->SpeedButton1;
}
TZibralDBgrid *TCaptura::DBGrid1() const
{
    return ui->DBGrid1;
}
TZNavegador *TCaptura::ZNavegador1() const
{
    return ui->ZNavegador1;
}
QPushButton *TCaptura::BitBtnAceptar() const
{
    return ui->BitBtnAceptar;
}
QPushButton *TCaptura::BitBtn2() const
{
    return ui->BitBtn2;
}
QPushButton *TCaptura::BitBtn3() const
{
    return ui->BitBtn3;
}
TZSDBQbe *TCaptura::ZSDBQbe1() const
{
    return ui->ZSDBQbe1;
}
QLabel *TCaptura::LblVersion() const
{
    return ui->LblVersion;
}

// ------------------------------------------------------------------ runs

int TCaptura::Ejecutar(TZPField *boton)
{
    FBoAbrir = boton->Tag() == 0;
    // Set before the run because BitBtnAceptarClick, which runs while the dialog is open, stores
    // the look-up value in this button.
    m_boton = boton;
    // Valores() is passed as the list Capturar writes to, so the button receives the accepted
    // values without a further step here.
    return Capturar(boton->DataBaseName(), boton->DataSet(), boton->SQL(), boton->Variables(), boton->Destino(),
                    boton->Valores(), boton->Titulos(), boton->Titulo());
}

void TCaptura::SetConexion(SDCOMConnection *c)
{
    m_conexion = c;
}

void TCaptura::conectar(SClientDataSet *dataSet)
{
    // Order of preference: the target dataset's own connection, then the one given to SetConexion,
    // then that of an open master window. The QPointer yields null if the given connection has
    // been destroyed meanwhile, and the search goes on.
    SDCOMConnection *c = dataSet && dataSet->RemoteServer() ? dataSet->RemoteServer() : m_conexion.data();
    if (!c)
        c = windowConnection();
    m_cdsTmp->SetRemoteServer(c);
}

// Prepares the work dataset, blocks in the modal dialog and then reads what the handlers left in
// m_dobleClick and FValores. The order matters: close, connect, clear old conditions, set the
// query, and only then open.
int TCaptura::Capturar(const QString &dataBaseName, SClientDataSet *dataSet, const QStringList &sql,
                       const QStringList &variables, const QStringList &destino, QStringList &valores,
                       const QStringList &titulos, const QString &titulo)
{
    int result = 0;
    m_dobleClick = false;
    // A copy, because acceptance rewrites the names in normalised form; the caller's list stays
    // untouched. The same holds for FDestino.
    FVariables = variables;
    FValores.clear();
    FDestino = destino;
    FDataSet = dataSet;
    setWindowTitle(titulo);

    // the list is closed at the end of every run, also one that failed
    const auto closeList = qScopeGuard([this] {
        m_tmrContiene->stop();
        // Points at the caller's list, which is only sure to exist during this call.
        m_titulos = nullptr;
        m_cdsTmp->Close();
    });
    m_cdsTmp->Close();
    conectar(dataSet);
    m_cdsTmp->SetDataBaseName(dataBaseName);
    m_cdsTmp->SetCommandText(QString());
    // criteria of an earlier query name its columns, not this one's
    ProviderConditions::Clear(m_cdsTmp, TZSDBQbe::PartName());
    m_tmrContiene->stop();
    ProviderConditions::Clear(m_cdsTmp, PartContiene());
    // Cleared together with the condition part. BuscarContiene compares against these two, so
    // leftovers from the last run could make it skip a search that is needed.
    m_contieneCampo.clear();
    m_contieneTexto.clear();
    m_cdsTmp->SetSQL(sql);
    ui->ZSDBQbe1->SetDataset(m_cdsTmp);
    // Has to be set before the query opens, since CdsTmpAfterOpen reads the titles at that point.
    m_titulos = &titulos;

    // Decides how an extra condition is joined to the query. "select * from T where A=1" gives tag
    // 1 and the suffix " AND 1=0"; "SELECT * FROM T" gives tag 0 and " WHERE 1=0".
    const bool hasWhere = std::any_of(
        sql.begin(), sql.end(), [](const QString &line) { return line.toUpper().contains(QLatin1String("WHERE")); });
    ui->ZSDBQbe1->SetTag(hasWhere ? 1 : 0);

    // the setting is the process's: the default outlasts the dialog
    if (SysUtils::Trim(SysUtils::ShortDateFormat()).isEmpty())
        SysUtils::SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    ui->ZSDBQbe1->SetFormatoFecha(SysUtils::ShortDateFormat());
    ui->ZSDBQbe1->SetUsaFormatoFecha(true);
    ui->ZSDBQbe1->Inicializar(false);

    // opened on its columns, without rows, until the dialog is shown
    ui->ZSDBQbe1->Kquery(ui->ZSDBQbe1->Tag() == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));

    ui->DBGrid1->setEnabled(true);
    // Drops the result code of the previous run, as the same dialog is shown again.
    setResult(0);
    const int modal = Dialogs::Exec(this);
    hide();
    if (modal == QDialog::Accepted)
        result = 1;
    // A double click closes through reject(), so the modal result alone would read as a cancel.
    if (m_dobleClick)
        result = 1;

    // Cancelling collects nothing and leaves the caller's list alone. When acceptance stopped at
    // an error message, the values gathered up to then are still handed over.
    if (!FValores.isEmpty()) {
        valores.clear();
        valores.append(FValores);
    }
    return result;
}

int EjecutarLista(TZPField *boton)
{
    TCaptura *captura = TCaptura::Instance();
    if (!captura)
        throw Exception(QStringLiteral("The value list is not available"));
    return captura->Ejecutar(boton);
}

// -------------------------------------------------------------- showing

void TCaptura::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    SuiteUi::Dispatch(this, [this] { FormShow(this); });
}

void TCaptura::FormShow(QObject *)
{
    ui->ZSDBQbe1->SetFlat(false);
    const QDate today = QDate::currentDate();
    // The first number is the year in two digits, padded with a zero: 2025 gives "25.0 2025" and
    // 2007 gives "07.0 2007".
    ui->LblVersion->setText(
        QStringLiteral("Versión %1.0 %2").arg(today.year() % 100, 2, 10, QLatin1Char('0')).arg(today.year()));
    // Ends the rowless state in which Capturar opened the query: either all rows are asked for
    // now, or the query by example starts as if its button had been pressed.
    if (FBoAbrir)
        ui->ZSDBQbe1->Kquery(QString());
    else
        ui->ZSDBQbe1->click();

    TZsCmbCodigo *combo = ui->CmbCampos;
    // Rebuilt at each showing, since every run may bring other columns. The field name is the
    // entry's code, which the searches read back through Codigo(); the title is only what the user
    // sees.
    combo->Limpiar();
    const QList<SField *> fields = m_cdsTmp->Fields();
    for (int i = 0; i < fields.size(); ++i) {
        const QString name = fields[i]->FieldName();
        // with fewer titles than columns the later ones show their names
        const bool titled = m_titulos && !m_titulos->isEmpty() && i < m_titulos->size();
        combo->Agregar(name, titled ? m_titulos->at(i) : name);
    }
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    ui->edtBusqueda->clear();
    ui->edtValor->clear();
    // Typing starts in the incremental search, whatever had the focus when
    // the list was last closed.
    ui->edtBusqueda->setFocus(Qt::OtherFocusReason);
}

// Labels are all or nothing: 3 titles for 4 columns bring the message and leave the fields' labels
// as they were, while the combo in FormShow still uses the 3 titles it has.
void TCaptura::CdsTmpAfterOpen(SClientDataSet *DataSet)
{
    const QList<SField *> fields = DataSet->Fields();
    if (m_titulos && !m_titulos->isEmpty()) {
        if (m_titulos->size() != fields.size()) {
            mensaje(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        } else {
            for (int i = 0; i < fields.size(); ++i)
                fields[i]->SetDisplayLabel(m_titulos->at(i));
        }
    }
    // the grid lays its columns out anew with the labels
    if (const int n = ui->DBGrid1->Model()->columnCount(); n > 0)
        emit ui->DBGrid1->Model()->headerDataChanged(Qt::Horizontal, 0, n - 1);
    // Qt ignores a resize to the same size, so the grid is made one pixel wider and then put back;
    // both steps count as changes and the final width is the old one.
    ui->DBGrid1->resize(ui->DBGrid1->width() + 1, ui->DBGrid1->height());
    ui->DBGrid1->resize(ui->DBGrid1->width() - 1, ui->DBGrid1->height());
}

void TCaptura::Datos1DataChange(QObject *, SField *)
{
    // The active test comes first, so a closed dataset, as at the end of each run, disables the
    // button without being asked for rows.
    ui->BitBtnAceptar->setEnabled(m_cdsTmp->Active() && !m_cdsTmp->IsEmpty());
}

// ------------------------------------------------------------- searching

bool TCaptura::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == ui->edtBusqueda && e->type() == QEvent::KeyPress)
        edtBusquedaKeyPress(ui->edtBusqueda);
    // The key is only observed: passing the event on lets the box handle it as usual.
    return QDialog::eventFilter(watched, e);
}

void TCaptura::edtBusquedaKeyPress(QObject *)
{
    m_textoAnterior = ui->edtBusqueda->text();
}

// Works in two ways. With "contiene" active it only restarts the timer and the server does the
// search later; otherwise it moves the cursor in the rows already loaded, at once.
void TCaptura::edtBusquedaChange(QObject *)
{
    if (contieneActivo()) {
        // every keystroke starts the pause again; an emptied box lists all
        m_tmrContiene->start();
        return;
    }
    const QString text = ui->edtBusqueda->text();
    // An emptied box has nothing to look for, so the cursor stays on its row.
    if (text.isEmpty())
        return;
    SField *field = m_cdsTmp->FieldByName(ui->CmbCampos->Codigo());
    QVariant value;
    try {
        // Text columns take the typed text as it is; other types must convert first. If "12"
        // becomes "12a" in a numeric column and the conversion raises, the box goes back to "12".
        value = field->DataType() == ftString || field->DataType() == ftFixedChar ? QVariant(text)
                                                                                  : field->Coerce(text);
    } catch (const EConvertError &) {
        // a keystroke that does not fit the column is undone
        ui->edtBusqueda->setText(m_textoAnterior);
        ui->edtValor->clear();
        // Putting the old text back fires textChanged again, so this handler has already dealt
        // with it; the rejected text must not reach Locate.
        return;
    }
    m_cdsTmp->Locate(field->FieldName(), {value}, loCaseInsensitive | loPartialKey);
}

bool TCaptura::contieneActivo() const
{
    // Both tests are needed: a checked box stays checked when a numeric column disables it, but
    // must not count then.
    return ui->ChkContiene->isChecked() && ui->ChkContiene->isEnabled();
}

// The option searches texts; a number or a date keeps the search from the
// beginning, with its conversion check.
void TCaptura::actualizarContiene()
{
    // FindField may give null, as with an empty combo, and the option is then disabled.
    const SField *field = m_cdsTmp->FindField(ui->CmbCampos->Codigo());
    ui->ChkContiene->setEnabled(field && (field->DataType() == ftString || field->DataType() == ftFixedChar));
    // a list filtered on the column left follows the choice at once
    if (!m_contieneCampo.isEmpty())
        BuscarContiene();
}

void TCaptura::ChkContieneClick(QObject *)
{
    // Runs for both directions: switching on filters by the text already typed without waiting for
    // the timer, switching off removes the filter.
    BuscarContiene();
    // switched off: every row again, and the search from the beginning
    if (!contieneActivo() && m_cdsTmp->Active())
        edtBusquedaChange(ui->edtBusqueda);
}

// Works out the column and text wanted now, compares them with those last applied and asks the
// server only if they differ. Typing "per" on NOM_EMPR wants the pair NOM_EMPR and "per"; with the
// option off or the box empty the pair is empty, and an empty condition replaces the part.
void TCaptura::BuscarContiene()
{
    // A direct call makes a pending timeout pointless; without this the timer would still fire
    // afterwards.
    m_tmrContiene->stop();
    const QString text = ui->edtBusqueda->text();
    const bool on = contieneActivo() && !text.isEmpty();
    const QString campo = on ? ui->CmbCampos->Codigo() : QString();
    const QString texto = on ? text : QString();
    if ((campo == m_contieneCampo && texto == m_contieneTexto) || !m_cdsTmp->Active())
        return;
    // bound as a value on the server, which escapes its wildcards
    const SExpr condition = on ? SExpr{SExpr::Contains, {}, {}, {SExpr::column(campo), SExpr::literal(texto)}}
                               : SExpr();
    ui->ZSDBQbe1->AplicarParte(PartContiene(), condition);
    // Recorded only after the condition was applied: if that raises, the old pair remains and the
    // next call tries again.
    m_contieneCampo = campo;
    m_contieneTexto = texto;
}

void TCaptura::SpeedButton1Click(QObject *)
{
    // No key press precedes this change, so the text is saved here; otherwise an undo of a value
    // that does not fit would bring back an older text.
    m_textoAnterior = ui->edtBusqueda->text();
    ui->edtBusqueda->setText(ui->edtValor->text());
}

void TCaptura::CmbCamposClick(QObject *)
{
    // The typed text was meant for the column just left.
    ui->edtBusqueda->clear();
    ui->edtValor->clear();
}

// ------------------------------------------------------------ acceptance

void TCaptura::mensaje(const QString &text)
{
    Dialogs::Show(Dialogs::Message{QGuiApplication::applicationDisplayName(), text, Dialogs::NoIcon, Dialogs::Ok},
                  this);
}

void TCaptura::DBGrid1DblClick(QObject *)
{
    if (!m_cdsTmp->Active() || m_cdsTmp->IsEmpty())
        return;
    // If this raises, the dialog stays open and the run is not marked as accepted. An error
    // message that merely returns does not stop the closing below.
    BitBtnAceptarClick(ui->DBGrid1);
    reject();
    m_dobleClick = true;
}

// Walks the variables in order and stops at the first definition error. There is no rollback:
// values collected and fields written for earlier variables remain.
void TCaptura::BitBtnAceptarClick(QObject *)
{
    for (int i = 0; i < FVariables.size(); ++i) {
        const QString variable = normalised(FVariables[i]);
        if (variable.isEmpty()) {
            mensaje(QStringLiteral("[Error en VARIABLES][Linea (%1) vacia ]").arg(i + 1));
            return;
        }
        FVariables[i] = variable;
        if (FDataSet) {
            const QList<SField *> columns = m_cdsTmp->Fields();
            const bool exists = std::any_of(columns.begin(), columns.end(),
                                            [&](const SField *f) { return normalised(f->FieldName()) == variable; });
            if (!exists) {
                mensaje(QStringLiteral("[Error en VARIABLES][no existe variable <%1> en Query ]").arg(variable));
                return;
            }
        }
        const QString value = m_cdsTmp->FieldByName(variable)->AsString();
        // Collected before the target is looked at, so the caller gets the value even when there
        // is no target dataset or it is not being edited.
        FValores.append(value);
        if (!FDataSet)
            continue;

        // a Destino shorter than Variables has an empty line here
        const QString destination = i < FDestino.size() ? normalised(FDestino[i]) : QString();
        if (i < FDestino.size())
            FDestino[i] = destination;
        if (destination.isEmpty()) {
            mensaje(QStringLiteral("[Error en DESTINO][Linea (%1) vacia ]").arg(i + 1));
            return;
        }
        // Fields are written only while the target is in edit or insert state; in another state
        // the run just returns the values.
        if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
            continue;

        // Null when no button has been run or it has been destroyed. The look-up value is set
        // before the target field is written, and again, from the same row, for each variable.
        if (m_boton) {
            const QString lookUpField = m_boton->LookUpField();
            if (SysUtils::Trim(lookUpField).isEmpty()) {
                m_boton->SetLookUpValue(QString());
            } else if (const SField *f = m_cdsTmp->FindField(SysUtils::Trim(lookUpField))) {
                m_boton->SetLookUpValue(f->AsString());
            } else {
                // Only reports the problem; the target field below is still written.
                Dialogs::MessageBox(QStringLiteral(" Error de parametrización de componente [%1] campo LookUpField "
                                                   "[%2] no encontrado en query de consulta ")
                                        .arg(m_boton->objectName(), lookUpField),
                                    QStringLiteral("Error"), Dialogs::Error, this);
            }
        }

        // the raised tag tells the field's rules the value comes from a list
        SField *target = FDataSet->FieldByName(destination);
        const int tag = target->Tag();
        // A field with tag 5 carries 1005 during the assignment and 5 again afterwards. The guard
        // restores it even if the assignment raises, so the offset cannot pile up.
        target->SetTag(tag + 1000);
        const auto restore = qScopeGuard([target, tag] { target->SetTag(tag); });
        target->SetAsString(value);
    }
}
