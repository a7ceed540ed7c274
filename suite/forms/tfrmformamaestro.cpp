/*
 * A base window for a list chosen by company: it ties the dataset behind one TDataSource to the
 * grid, navigator, notes, query bar and status texts. Create runs the start-up once: it connects,
 * reads the user, loads the companies, chooses one, parses the filter clause and opens the list. A
 * later choice of company ends in the same reopenList, which closes the dataset, renews its
 * conditions and opens it again. Signals of the dataset keep the status and audit texts current.
 * Closing first settles unsaved edits through ConfirmarCierre, which can keep the window open.
 */
#include "tfrmformamaestro.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "core/wipestring.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "ui/plaintext.h"
#include "filterclause.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "session/globals.h"
#include "widgets/providerconditions.h"
#include "widgets/tznavegador.h"
#include "widgets/tznotas.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzsdbqbe.h"

#include "ui_tfrmformamaestro.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

namespace {

QString stateWord(TDataSetState s)
{
    switch (s) {
    case dsEdit:
        return QStringLiteral("Modificando");
    case dsInsert:
        return QStringLiteral("Adicionando");
    default:
        return QStringLiteral("Consultando");
    }
}

QString operationWord(const QString &code)
{
    const QString c = SysUtils::Trim(code);
    if (c == QLatin1String("A"))
        return QStringLiteral("Adición");
    if (c == QLatin1String("M"))
        return QStringLiteral("Modificación");
    return c;
}

}  // namespace

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::TfrmFormaMaestro>())
{
    buildUi();
}

// The QObject destructor would also drop these connections, but only after m_ui is gone, and the
// slots use m_ui.
TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // The list may outlive the window (it lives in the data module).
    for (const auto &c : std::as_const(m_listConnections))
        disconnect(c);
}

// The data source is made before the widgets are tied to it. The connection is only created here;
// FormCreate opens it.
void TfrmFormaMaestro::buildUi()
{
    m_connection = new SDCOMConnection(this);
    m_connection->setObjectName(QStringLiteral("DCOMCnction"));
    m_dtsFrm = new TDataSource(this);
    m_dtsFrm->setObjectName(QStringLiteral("dtsFrm"));

    m_ui->setupUi(this);
    // The form names the window it builds; a master window is named by the
    // window built on it.
    setObjectName(QString());
    // The menu bar sits above the margins and the spacing, as a window's does.
    layout()->setMenuBar(m_ui->MMnFrm);
    // The platform's own print key, which a form can only spell as one text.
    m_ui->Imprimir3->setShortcut(QKeySequence::Print);
    // A form keeps no stretch factors for the parts of a splitter.
    m_ui->SplFrm->setStretchFactor(0, 1);
    m_ui->SplFrm->setStretchFactor(1, 2);
    m_ui->DBGFrm->SetDataSource(m_dtsFrm);
    m_ui->ZNvgdrFrm->SetDataSource(m_dtsFrm);

    connect(m_dtsFrm, &TDataSource::dataSetChanged, this, &TfrmFormaMaestro::bindHeaderList);
    // activated comes only from the user's choice, so setting the index in code does not reload
    // the list, while picking the same company again does.
    SuiteUi::Connect(m_ui->cmbEmpresa, &QComboBox::activated, this, [this](int index) { companyChosen(index); });
    SuiteUi::Connect(m_ui->btnQuitarQbe, &QToolButton::clicked, this, [this] { m_ui->DBQbe1->Limpiar(); });
    connect(m_ui->DBQbe1, &TZSDBQbe::criteriaChanged, this, &TfrmFormaMaestro::updateFilterPanel);
    updateStatus();
    updateAuditor();
}

// clang-format off
QWidget *TfrmFormaMaestro::PnlFrmPrncpal() const { return m_ui->PnlFrmPrncpal; }
QFrame *TfrmFormaMaestro::PnlGrdFrm() const { return m_ui->PnlGrdFrm; }
TZibralDBgrid *TfrmFormaMaestro::DBGFrm() const { return m_ui->DBGFrm; }
QScrollArea *TfrmFormaMaestro::ScBFrm() const { return m_ui->ScBFrm; }
QWidget *TfrmFormaMaestro::RecordPanel() const { return m_ui->ScBFrmContenido; }
QFrame *TfrmFormaMaestro::Panel2() const { return m_ui->Panel2; }
QLabel *TfrmFormaMaestro::pnlAuditor() const { return m_ui->pnlAuditor; }
QLabel *TfrmFormaMaestro::PnlStatus() const { return m_ui->PnlStatus; }
QFrame *TfrmFormaMaestro::PnlMenu() const { return m_ui->PnlMenu; }
QToolButton *TfrmFormaMaestro::spbReporte() const { return m_ui->spbReporte; }
QToolButton *TfrmFormaMaestro::spbPreview() const { return m_ui->spbPreview; }
TZSDBQbe *TfrmFormaMaestro::DBQbe1() const { return m_ui->DBQbe1; }
TZNotas *TfrmFormaMaestro::NotasZibral() const { return m_ui->NotasZibral; }
QFrame *TfrmFormaMaestro::PnlFiltQbe() const { return m_ui->PnlFiltQbe; }
TZNavegador *TfrmFormaMaestro::ZNvgdrFrm() const { return m_ui->ZNvgdrFrm; }
QMenuBar *TfrmFormaMaestro::MMnFrm() const { return m_ui->MMnFrm; }
QMenu *TfrmFormaMaestro::Archivo1() const { return m_ui->Archivo1; }
QAction *TfrmFormaMaestro::Imprimir3() const { return m_ui->Imprimir3; }
QAction *TfrmFormaMaestro::PrepararPgina1() const { return m_ui->PrepararPgina1; }
QAction *TfrmFormaMaestro::Imprimir1() const { return m_ui->Imprimir1; }
QComboBox *TfrmFormaMaestro::cmbEmpresa() const { return m_ui->cmbEmpresa; }
// clang-format on

void TfrmFormaMaestro::bindHeaderList(SClientDataSet *ds)
{
    // The list being left is cut off first. Otherwise its signals would go on refreshing this
    // window, and binding one list twice would run each refresh twice.
    for (const auto &c : std::as_const(m_listConnections))
        disconnect(c);
    m_listConnections.clear();
    if (ds) {
        // The query bar keeps a dataset it already has, while the notes follow each new one. With
        // a null ds both stay as they are.
        if (!m_ui->DBQbe1->Dataset())
            m_ui->DBQbe1->SetDataset(ds);
        m_ui->NotasZibral->SetDataSet(ds);
        auto refresh = [this] {
            updateStatus();
            updateAuditor();
        };
        m_listConnections << connect(ds, &SClientDataSet::dataSetReset, this, refresh)
                          << connect(ds, &SClientDataSet::currentChanged, this, refresh)
                          << connect(ds, &SClientDataSet::stateChanged, this, refresh)
                          << connect(ds, &SClientDataSet::rowsFetched, this, &TfrmFormaMaestro::updateStatus)
                          << connect(ds, &SClientDataSet::rowInserted, this, &TfrmFormaMaestro::updateStatus)
                          << connect(ds, &SClientDataSet::rowRemoved, this, &TfrmFormaMaestro::updateStatus)
                          << connect(ds, &SClientDataSet::rowChanged, this, [this, ds](int index) {
                                 if (index == ds->CurrentIndex())
                                     updateAuditor();
                             });
    }
    updateStatus();
    updateAuditor();
}

// m_created is set before FormCreate runs, so a call made during start-up does nothing, and a
// start-up that threw is not repeated by a second call.
void TfrmFormaMaestro::Create()
{
    if (m_created)
        return;
    m_created = true;
    FormCreate(this);
}

// ---------------------------------------------------------------- start-up

void TfrmFormaMaestro::FormCreate(QObject *sender)
{
    Q_UNUSED(sender);
    // The order is fixed by what each step uses: readUser needs the open connection,
    // selectStartCompany needs gStCodiEmpr from readUser and the items from loadCompanies, and the
    // last step opens the list only if a company was found and the clause was not refused.
    m_connection->Open();
    if (const QString notice = m_connection->Notice(); !notice.isEmpty())
        Dialogs::MessageBox(notice, windowTitle(), Dialogs::Information, this);
    readUser();
    loadCompanies();
    selectStartCompany();
    readFilterClause();
    cmbEmpresaChange(this);
}

void TfrmFormaMaestro::readUser()
{
    const QString login = SysUtils::Trim(gStParUsu);
    // Slot 0 carries the login. The other three are read back after the call as user code, company
    // and user type.
    QVariantList args{login, QVariant(), QVariant(), QVariant()};
    try {
        m_connection->CallMethod(QStringLiteral("DatosUsuario"), args);
    } catch (const EServerError &e) {
        throw EServerError(QStringLiteral("El usuario '%1' no puede entrar: %2").arg(login, e.Message()));
    }
    gStCodiUsua = args.value(1).toString().trimmed().left(8);
    gStPassUsua = gStParPas;
    // connected, and the user's copy taken: the load's own copy has served
    WipeString(gStParPas);
    gStCodiEmpr = args.value(2).toString().trimmed();
    gStTipoUsuario = args.value(3).toString().trimmed();
}

void TfrmFormaMaestro::loadCompanies()
{
    // The window's own list of companies, read once.
    SClientDataSet companies(QStringLiteral("QryEmpresasFrm"));
    companies.SetRemoteServer(m_connection);
    companies.SetProviderName(QStringLiteral("DtsPTemporal"));
    companies.SetCommandText(QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"));
    companies.Open();
    const QSignalBlocker block(m_ui->cmbEmpresa);
    m_ui->cmbEmpresa->clear();
    SField *code = companies.FieldByName(QStringLiteral("COD_EMPR"));
    SField *name = companies.FieldByName(QStringLiteral("NOM_EMPR"));
    // Each item carries its company code as data, which selectStartCompany searches and
    // cmbEmpresaChange reads back; the text is for display.
    for (companies.First(); !companies.Eof(); companies.Next())
        m_ui->cmbEmpresa->addItem(QStringLiteral("%1 - %2").arg(code->AsString(), SysUtils::Trim(name->AsString())),
                                  code->AsInteger());
    companies.Close();
    // An empty combo box selects the first item added to it, so the choice is cleared again until
    // selectStartCompany makes one.
    m_ui->cmbEmpresa->setCurrentIndex(-1);
}

// The company given at start-up wins over the user's own from the server. On failure both indexes
// stay at -1, and reopenList then leaves the list closed. On success just the combo moves;
// cmbEmpresaChange sets m_currentCompanyIndex afterwards.
void TfrmFormaMaestro::selectStartCompany()
{
    const QSignalBlocker block(m_ui->cmbEmpresa);
    m_currentCompanyIndex = -1;
    m_ui->cmbEmpresa->setCurrentIndex(-1);
    QString text = SysUtils::Trim(gStParEmp);
    if (text.isEmpty())
        text = gStCodiEmpr;
    qint32 code = 0;
    if (!SysUtils::TryStrToInt(text, code)) {
        reportClosed(QStringLiteral("La empresa '%1' no es un código de empresa; la lista queda cerrada.").arg(text));
        return;
    }
    const int index = m_ui->cmbEmpresa->findData(code);
    if (index < 0) {
        reportClosed(QStringLiteral("La empresa %1 no existe en el servidor; la lista queda cerrada.").arg(code));
        return;
    }
    m_ui->cmbEmpresa->setCurrentIndex(index);
}

// Three outcomes: no clause leaves m_filter empty, a valid one fills it, and a bad one sets
// m_filterRefused, so that the list stays closed instead of showing rows unfiltered.
void TfrmFormaMaestro::readFilterClause()
{
    m_filter = SExpr();
    m_filterRefused = false;
    const QString clause = SysUtils::Trim(gStParHpv);
    if (clause.isEmpty())
        return;
    try {
        m_filter = FilterClause::Parse(clause);
    } catch (const EFilterClauseError &e) {
        m_filterRefused = true;
        // a refused clause may be megabytes long: the message quotes its beginning
        constexpr qsizetype quoted = 200;
        const QString shown = clause.size() > quoted ? clause.left(quoted) + u'\u2026' : clause;
        reportClosed(QStringLiteral("La cláusula de filtro \"%1\" no es válida: %2. La lista queda cerrada.")
                         .arg(shown, e.Message()));
    }
}

void TfrmFormaMaestro::reportClosed(const QString &reason)
{
    // Stored before updateStatus, which shows it as the tooltip, and kept until reopenList opens
    // the list. The dataset is not closed here; that is up to the caller.
    m_closedReason = reason;
    Dialogs::ShowException(reason, this);
    updateStatus();
    updateFilterPanel();
}

// ---------------------------------------------------------- company change

void TfrmFormaMaestro::cmbEmpresaChange(QObject *sender)
{
    Q_UNUSED(sender);
    SClientDataSet *ds = m_dtsFrm->DataSet();
    // The rows of the company being left are saved first (or the change stops).
    if (ds && ds->Active())
        ds->CheckBrowseMode();
    const int index = m_ui->cmbEmpresa->currentIndex();
    if (index >= 0) {
        // The tag must be set before reopenList, which builds the company condition from it.
        // m_currentCompanyIndex moves only once the old row is saved, and companyChosen tells by
        // it how far the change got. Without a selection both keep their values.
        Application::SetTag(m_ui->cmbEmpresa->itemData(index).toInt());
        m_currentCompanyIndex = index;
    }
    reopenList();
}

// The combo already shows the new company when this runs. Going from 0 to 2, a throw with
// m_currentCompanyIndex still 0 means the old row could not be saved, and the combo goes back to
// 0. With 2 the failure came from reopenList and the new company stands. The exception is passed
// on either way.
void TfrmFormaMaestro::companyChosen(int index)
{
    const int previous = m_currentCompanyIndex;
    try {
        cmbEmpresaChange(m_ui->cmbEmpresa);
    } catch (...) {
        // A refused post of the row being left keeps the company as it was.
        if (m_currentCompanyIndex != index) {
            const QSignalBlocker block(m_ui->cmbEmpresa);
            m_ui->cmbEmpresa->setCurrentIndex(previous);
        }
        throw;
    }
}

// The dataset is closed before anything is tested, so each early return after that leaves the list
// closed. Conditions are set in named parts, and the query bar's part is not touched here.
void TfrmFormaMaestro::reopenList()
{
    SClientDataSet *ds = m_dtsFrm->DataSet();
    if (!ds)
        return;
    ds->Close();
    if (m_currentCompanyIndex < 0 || m_filterRefused) {
        updateStatus();
        updateFilterPanel();
        return;
    }
    if (!m_companyField.isEmpty())
        ProviderConditions::Set(
            ds, PartEmpresa(),
            SExpr::compare(QStringLiteral("="), SExpr::column(m_companyField), SExpr::literal(Application::Tag())));
    if (!m_filter.isNone()) {
        try {
            // m_filter stays as parsed and is fitted to the dataset anew on each opening.
            ProviderConditions::Set(ds, PartFiltro(), FilterClause::AdaptTo(m_filter, ds));
        } catch (const EFilterClauseError &e) {
            // The refusal lasts: later company changes stop at the test above without another
            // message. Clearing the part removes what an earlier opening may have set.
            m_filterRefused = true;
            ProviderConditions::Clear(ds, PartFiltro());
            reportClosed(QStringLiteral("La cláusula de filtro \"%1\" no es válida: %2. La lista queda cerrada.")
                             .arg(SysUtils::Trim(gStParHpv), e.Message()));
            return;
        }
    }
    try {
        ds->Open();
        m_closedReason.clear();
    } catch (const Exception &e) {
        // A rule that failed after the rows arrived is the caller's; a list
        // that did not open is reported here and stays closed.
        if (ds->Active())
            throw;
        reportClosed(QStringLiteral("No se pudo abrir la lista: %1").arg(e.Message()));
        return;
    }
    updateStatus();
    updateFilterPanel();
}

// -------------------------------------------------------------------- sizing

void TfrmFormaMaestro::CambiarAltura(qint32 height)
{
    if (height > 0)
        resize(width(), height);
}

void TfrmFormaMaestro::CambiarTamano(qint32 width, qint32 height)
{
    if (width > 0 && height > 0)
        resize(width, height);
}

// ------------------------------------------------------------ status panels

void TfrmFormaMaestro::updateStatus()
{
    SClientDataSet *ds = m_dtsFrm->DataSet();
    if (!ds || !ds->Active()) {
        m_ui->PnlStatus->setText(QStringLiteral("Lista cerrada"));
        m_ui->PnlStatus->setToolTip(PlainToolTip(m_closedReason));
        return;
    }
    m_ui->PnlStatus->setToolTip(QString());
    const TDataSetState state = ds->State();
    QString position;
    if (state == dsInsert)
        position = QStringLiteral("Registro nuevo");
    else if (ds->FetchedCount() == 0)
        position = QStringLiteral("Sin registros");
    else {
        // CurrentIndex starts at 0: index 2 in a fully read list of 25 gives "Registro 3 de 25".
        position = QStringLiteral("Registro %1").arg(ds->CurrentIndex() + 1);
        // The count is known once the list was read to its end; asking
        // for it would read the whole list.
        if (ds->AllFetched())
            position += QStringLiteral(" de %1").arg(ds->FetchedCount());
    }
    m_ui->PnlStatus->setText(stateWord(state) + QStringLiteral(" · ") + position);
}

// Any of the three fields may be absent; the line shows those the list has and is emptied when
// there is no row. Fields are looked up on each call, as the dataset may have been replaced.
void TfrmFormaMaestro::updateAuditor()
{
    SClientDataSet *ds = m_dtsFrm->DataSet();
    const SField *user = ds ? ds->FindField(QStringLiteral("ACT_USUA")) : nullptr;
    const SField *time = ds ? ds->FindField(QStringLiteral("ACT_HORA")) : nullptr;
    const SField *op = ds ? ds->FindField(QStringLiteral("ACT_ESTA")) : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty() || (!user && !time && !op)) {
        m_ui->pnlAuditor->clear();
        return;
    }
    QStringList parts;
    if (user)
        parts << QStringLiteral("Usuario: %1").arg(SysUtils::Trim(user->AsString()));
    if (time)
        parts << QStringLiteral("Fecha: %1").arg(time->AsString());
    if (op)
        parts << QStringLiteral("Operación: %1").arg(operationWord(op->AsString()));
    m_ui->pnlAuditor->setText(parts.join(QStringLiteral("   ")));
}

void TfrmFormaMaestro::updateFilterPanel()
{
    QStringList lines;
    // The refusal is tested first, because m_filter still holds the parsed tree when AdaptTo was
    // what refused it.
    if (m_filterRefused)
        lines << QStringLiteral("Filtro del programa no válido: la lista está cerrada.");
    else if (!m_filter.isNone())
        lines << QStringLiteral("Filtro del programa: %1").arg(ProviderConditions::Describe(m_filter));
    const SClientDataSet *ds = m_dtsFrm->DataSet();
    const SExpr qbe = ds ? ProviderConditions::Get(ds, TZSDBQbe::PartName()) : SExpr();
    if (!qbe.isNone())
        lines << QStringLiteral("Consulta: %1").arg(ProviderConditions::Describe(qbe));
    // The button removes only the user's query, so it is hidden when just the program's filter
    // applies.
    m_ui->btnQuitarQbe->setVisible(!qbe.isNone());
    m_ui->lblFiltQbe->SetFullText(lines.join(u'\n'));
    m_ui->PnlFiltQbe->setVisible(!lines.isEmpty());
}

// ------------------------------------------------------------------ closing

bool TfrmFormaMaestro::ConfirmarCierre()
{
    // The search is recursive, so data sources owned by child widgets are covered too.
    QList<TDataSource *> sources = findChildren<TDataSource *>();
    QList<SClientDataSet *> seen;
    for (TDataSource *src : std::as_const(sources)) {
        SClientDataSet *ds = src->DataSet();
        if (!ds || seen.contains(ds) || !ds->Active() || (ds->State() != dsEdit && ds->State() != dsInsert))
            continue;
        // Several sources can share a dataset; noting it here asks the question once.
        seen.append(ds);
        // What is still typed in a control counts as a change.
        SuiteUi::Dispatch(this, [&] { src->UpdateData(); });
        if (!ds->Modified()) {
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
            continue;
        }
        const QString caption = windowTitle().isEmpty() ? QCoreApplication::applicationName() : windowTitle();
        const Dialogs::Message question{caption,
                                        QStringLiteral("El registro tiene cambios sin grabar. ¿Desea grabarlos?"),
                                        Dialogs::Question, Dialogs::YesNo};
        // Any answer but Yes discards the edits. If the post fails, false stops the closing;
        // datasets settled earlier in the loop stay settled.
        if (Dialogs::Show(question, this) == Dialogs::mrYes) {
            if (!SuiteUi::Dispatch(this, [&] { ds->Post(); }))
                return false;
        } else {
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
        }
    }
    return true;
}

// An ignored close event leaves the window open, so a failed save keeps the record in view for
// correction.
void TfrmFormaMaestro::closeEvent(QCloseEvent *e)
{
    if (!ConfirmarCierre()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}
