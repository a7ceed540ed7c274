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

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *panel(const QString &name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(name);
    return f;
}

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

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent) : QWidget(parent)
{
    buildUi();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    // The list may outlive the window (it lives in the data module).
    for (const auto &c : std::as_const(m_listConnections))
        disconnect(c);
}

void TfrmFormaMaestro::buildUi()
{
    m_connection = new SDCOMConnection(this);
    m_connection->setObjectName(QStringLiteral("DCOMCnction"));
    m_dtsFrm = new TDataSource(this);
    m_dtsFrm->setObjectName(QStringLiteral("dtsFrm"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MMnFrm"));
    m_archivo = m_menuBar->addMenu(QStringLiteral("&Archivo"));
    m_archivo->setObjectName(QStringLiteral("Archivo1"));
    m_imprimir3 = m_archivo->addAction(QStringLiteral("&Imprimir..."));
    m_imprimir3->setObjectName(QStringLiteral("Imprimir3"));
    m_imprimir3->setShortcut(QKeySequence::Print);
    m_prepararPagina = m_archivo->addAction(QStringLiteral("&Preparar página..."));
    m_prepararPagina->setObjectName(QStringLiteral("PrepararPgina1"));
    m_imprimir1 = m_archivo->addAction(QStringLiteral("&Vista preliminar"));
    m_imprimir1->setObjectName(QStringLiteral("Imprimir1"));
    root->setMenuBar(m_menuBar);

    // Tool bar: reports, query by example, notes, navigator, company.
    m_pnlMenu = panel(QStringLiteral("PnlMenu"), this);
    auto *menuRow = new QHBoxLayout(m_pnlMenu);
    menuRow->setContentsMargins(4, 2, 4, 2);
    m_spbReporte = new QToolButton(m_pnlMenu);
    m_spbReporte->setObjectName(QStringLiteral("spbReporte"));
    m_spbReporte->setText(QStringLiteral("Imprimir"));
    m_spbReporte->setToolTip(QStringLiteral("Imprimir el reporte"));
    m_spbReporte->setAutoRaise(true);
    m_spbPreview = new QToolButton(m_pnlMenu);
    m_spbPreview->setObjectName(QStringLiteral("spbPreview"));
    m_spbPreview->setText(QStringLiteral("Vista previa"));
    m_spbPreview->setToolTip(QStringLiteral("Ver el reporte en pantalla"));
    m_spbPreview->setAutoRaise(true);
    m_qbe = new TZSDBQbe(m_pnlMenu);
    m_qbe->setObjectName(QStringLiteral("DBQbe1"));
    m_notas = new TZNotas(m_pnlMenu);
    m_notas->setObjectName(QStringLiteral("NotasZibral"));
    m_navigator = new TZNavegador(m_pnlMenu);
    m_navigator->setObjectName(QStringLiteral("ZNvgdrFrm"));
    m_navigator->SetPrincipal(true);
    auto *companyLabel = new QLabel(QStringLiteral("&Empresa:"), m_pnlMenu);
    m_cmbEmpresa = new QComboBox(m_pnlMenu);
    m_cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    m_cmbEmpresa->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    companyLabel->setBuddy(m_cmbEmpresa);
    menuRow->addWidget(m_spbReporte);
    menuRow->addWidget(m_spbPreview);
    menuRow->addSpacing(8);
    menuRow->addWidget(m_qbe);
    menuRow->addWidget(m_notas);
    menuRow->addSpacing(8);
    menuRow->addWidget(m_navigator);
    menuRow->addStretch(1);
    menuRow->addWidget(companyLabel);
    menuRow->addWidget(m_cmbEmpresa);
    root->addWidget(m_pnlMenu);

    // What the list is filtered by; shown only when something filters it.
    m_pnlFilter = panel(QStringLiteral("PnlFiltQbe"), this);
    auto *filterRow = new QHBoxLayout(m_pnlFilter);
    filterRow->setContentsMargins(4, 0, 4, 0);
    // One line each for the program's filter and the query, however long
    // the clause: wrapping a clause of megabytes would freeze the window.
    m_filterText = new PlainElidedLabel(m_pnlFilter);
    m_filterText->setObjectName(QStringLiteral("lblFiltQbe"));
    m_filterText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_clearQbe = new QToolButton(m_pnlFilter);
    m_clearQbe->setObjectName(QStringLiteral("btnQuitarQbe"));
    m_clearQbe->setText(QStringLiteral("Quitar consulta"));
    m_clearQbe->setAutoRaise(true);
    filterRow->addWidget(m_filterText, 1);
    filterRow->addWidget(m_clearQbe);
    m_pnlFilter->setVisible(false);
    root->addWidget(m_pnlFilter);

    // Main panel: the header list above the record panel, then the audit
    // and status line.
    m_pnlPrincipal = panel(QStringLiteral("PnlFrmPrncpal"), this);
    auto *mainCol = new QVBoxLayout(m_pnlPrincipal);
    mainCol->setContentsMargins(0, 0, 0, 0);
    mainCol->setSpacing(2);
    m_splitter = new QSplitter(Qt::Vertical, m_pnlPrincipal);
    m_splitter->setObjectName(QStringLiteral("SplFrm"));
    m_splitter->setChildrenCollapsible(false);
    m_pnlGrid = panel(QStringLiteral("PnlGrdFrm"), m_splitter);
    auto *gridBox = new QVBoxLayout(m_pnlGrid);
    gridBox->setContentsMargins(0, 0, 0, 0);
    m_grid = new TZibralDBgrid(m_pnlGrid);
    m_grid->setObjectName(QStringLiteral("DBGFrm"));
    m_grid->SetDataSource(m_dtsFrm);
    gridBox->addWidget(m_grid);
    m_scroll = new QScrollArea(m_splitter);
    m_scroll->setObjectName(QStringLiteral("ScBFrm"));
    m_scroll->setWidgetResizable(true);
    m_recordPanel = new QWidget(m_scroll);
    m_recordPanel->setObjectName(QStringLiteral("ScBFrmContenido"));
    m_scroll->setWidget(m_recordPanel);
    m_splitter->addWidget(m_pnlGrid);
    m_splitter->addWidget(m_scroll);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 2);
    mainCol->addWidget(m_splitter, 1);

    m_panel2 = panel(QStringLiteral("Panel2"), m_pnlPrincipal);
    m_panel2->setFrameShape(QFrame::StyledPanel);
    auto *statusRow = new QHBoxLayout(m_panel2);
    statusRow->setContentsMargins(4, 1, 4, 1);
    m_auditor = new QLabel(m_panel2);
    m_auditor->setObjectName(QStringLiteral("pnlAuditor"));
    m_auditor->setTextFormat(Qt::PlainText);  // the user name is the database's
    m_status = new QLabel(m_panel2);
    m_status->setObjectName(QStringLiteral("PnlStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusRow->addWidget(m_auditor, 1);
    statusRow->addWidget(m_status);
    mainCol->addWidget(m_panel2);
    root->addWidget(m_pnlPrincipal, 1);

    m_navigator->SetDataSource(m_dtsFrm);
    setTabOrder(m_cmbEmpresa, m_grid);
    setTabOrder(m_grid, m_scroll);

    connect(m_dtsFrm, &TDataSource::dataSetChanged, this, &TfrmFormaMaestro::bindHeaderList);
    SuiteUi::Connect(m_cmbEmpresa, &QComboBox::activated, this, [this](int index) { companyChosen(index); });
    SuiteUi::Connect(m_clearQbe, &QToolButton::clicked, this, [this] { m_qbe->Limpiar(); });
    connect(m_qbe, &TZSDBQbe::criteriaChanged, this, &TfrmFormaMaestro::updateFilterPanel);
    updateStatus();
    updateAuditor();
}

void TfrmFormaMaestro::bindHeaderList(SClientDataSet *ds)
{
    for (const auto &c : std::as_const(m_listConnections))
        disconnect(c);
    m_listConnections.clear();
    if (ds) {
        if (!m_qbe->Dataset())
            m_qbe->SetDataset(ds);
        m_notas->SetDataSet(ds);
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
    m_connection->Open();
    readUser();
    loadCompanies();
    selectStartCompany();
    readFilterClause();
    cmbEmpresaChange(this);
}

void TfrmFormaMaestro::readUser()
{
    const QString login = SysUtils::Trim(gStParUsu);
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
    const QSignalBlocker block(m_cmbEmpresa);
    m_cmbEmpresa->clear();
    SField *code = companies.FieldByName(QStringLiteral("COD_EMPR"));
    SField *name = companies.FieldByName(QStringLiteral("NOM_EMPR"));
    for (companies.First(); !companies.Eof(); companies.Next())
        m_cmbEmpresa->addItem(QStringLiteral("%1 - %2").arg(code->AsString(), SysUtils::Trim(name->AsString())),
                              code->AsInteger());
    companies.Close();
    m_cmbEmpresa->setCurrentIndex(-1);
}

void TfrmFormaMaestro::selectStartCompany()
{
    const QSignalBlocker block(m_cmbEmpresa);
    m_currentCompanyIndex = -1;
    m_cmbEmpresa->setCurrentIndex(-1);
    QString text = SysUtils::Trim(gStParEmp);
    if (text.isEmpty())
        text = gStCodiEmpr;
    qint32 code = 0;
    if (!SysUtils::TryStrToInt(text, code)) {
        reportClosed(QStringLiteral("La empresa '%1' no es un código de empresa; la lista queda cerrada.").arg(text));
        return;
    }
    const int index = m_cmbEmpresa->findData(code);
    if (index < 0) {
        reportClosed(QStringLiteral("La empresa %1 no existe en el servidor; la lista queda cerrada.").arg(code));
        return;
    }
    m_cmbEmpresa->setCurrentIndex(index);
}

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
        reportClosed(QStringLiteral("La cláusula de filtro \"%1\" no es válida: %2. La lista queda cerrada.")
                         .arg(clause, e.Message()));
    }
}

void TfrmFormaMaestro::reportClosed(const QString &reason)
{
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
    const int index = m_cmbEmpresa->currentIndex();
    if (index >= 0) {
        Application::SetTag(m_cmbEmpresa->itemData(index).toInt());
        m_currentCompanyIndex = index;
    }
    reopenList();
}

void TfrmFormaMaestro::companyChosen(int index)
{
    const int previous = m_currentCompanyIndex;
    try {
        cmbEmpresaChange(m_cmbEmpresa);
    } catch (...) {
        // A refused post of the row being left keeps the company as it was.
        if (m_currentCompanyIndex != index) {
            const QSignalBlocker block(m_cmbEmpresa);
            m_cmbEmpresa->setCurrentIndex(previous);
        }
        throw;
    }
}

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
        ProviderConditions::Set(ds, PartEmpresa(),
                                SExpr::compare(QStringLiteral("="), SExpr::column(m_companyField),
                                               SExpr::literal(Application::Tag())));
    if (!m_filter.isNone()) {
        try {
            ProviderConditions::Set(ds, PartFiltro(), FilterClause::AdaptTo(m_filter, ds));
        } catch (const EFilterClauseError &e) {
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
        m_status->setText(QStringLiteral("Lista cerrada"));
        m_status->setToolTip(PlainToolTip(m_closedReason));
        return;
    }
    m_status->setToolTip(QString());
    const TDataSetState state = ds->State();
    QString position;
    if (state == dsInsert)
        position = QStringLiteral("Registro nuevo");
    else if (ds->FetchedCount() == 0)
        position = QStringLiteral("Sin registros");
    else {
        position = QStringLiteral("Registro %1").arg(ds->CurrentIndex() + 1);
        // The count is known once the list was read to its end; asking
        // for it would read the whole list.
        if (ds->AllFetched())
            position += QStringLiteral(" de %1").arg(ds->FetchedCount());
    }
    m_status->setText(stateWord(state) + QStringLiteral(" · ") + position);
}

void TfrmFormaMaestro::updateAuditor()
{
    SClientDataSet *ds = m_dtsFrm->DataSet();
    const SField *user = ds ? ds->FindField(QStringLiteral("ACT_USUA")) : nullptr;
    const SField *time = ds ? ds->FindField(QStringLiteral("ACT_HORA")) : nullptr;
    const SField *op = ds ? ds->FindField(QStringLiteral("ACT_ESTA")) : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty() || (!user && !time && !op)) {
        m_auditor->clear();
        return;
    }
    QStringList parts;
    if (user)
        parts << QStringLiteral("Usuario: %1").arg(SysUtils::Trim(user->AsString()));
    if (time)
        parts << QStringLiteral("Fecha: %1").arg(time->AsString());
    if (op)
        parts << QStringLiteral("Operación: %1").arg(operationWord(op->AsString()));
    m_auditor->setText(parts.join(QStringLiteral("   ")));
}

void TfrmFormaMaestro::updateFilterPanel()
{
    QStringList lines;
    if (m_filterRefused)
        lines << QStringLiteral("Filtro del programa no válido: la lista está cerrada.");
    else if (!m_filter.isNone())
        lines << QStringLiteral("Filtro del programa: %1").arg(ProviderConditions::Describe(m_filter));
    const SClientDataSet *ds = m_dtsFrm->DataSet();
    const SExpr qbe = ds ? ProviderConditions::Get(ds, TZSDBQbe::PartName()) : SExpr();
    if (!qbe.isNone())
        lines << QStringLiteral("Consulta: %1").arg(ProviderConditions::Describe(qbe));
    m_clearQbe->setVisible(!qbe.isNone());
    m_filterText->SetFullText(lines.join(u'\n'));
    m_pnlFilter->setVisible(!lines.isEmpty());
}

// ------------------------------------------------------------------ closing

bool TfrmFormaMaestro::ConfirmarCierre()
{
    QList<TDataSource *> sources = findChildren<TDataSource *>();
    QList<SClientDataSet *> seen;
    for (TDataSource *src : std::as_const(sources)) {
        SClientDataSet *ds = src->DataSet();
        if (!ds || seen.contains(ds) || !ds->Active() || (ds->State() != dsEdit && ds->State() != dsInsert))
            continue;
        seen.append(ds);
        // What is still typed in a control counts as a change.
        SuiteUi::Dispatch(this, [&] { src->UpdateData(); });
        if (!ds->Modified()) {
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
            continue;
        }
        const QString caption = windowTitle().isEmpty() ? QCoreApplication::applicationName() : windowTitle();
        const Dialogs::Message question{caption, QStringLiteral("El registro tiene cambios sin grabar. ¿Desea grabarlos?"),
                                        Dialogs::Question, Dialogs::YesNo};
        if (Dialogs::Show(question, this) == Dialogs::mrYes) {
            if (!SuiteUi::Dispatch(this, [&] { ds->Post(); }))
                return false;
        } else {
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
        }
    }
    return true;
}

void TfrmFormaMaestro::closeEvent(QCloseEvent *e)
{
    if (!ConfirmarCierre()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}
