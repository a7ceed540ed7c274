#include "UNmPrdef.h"

#include "UNmPrdefChecks.h"
#include "UNmPrdefExport.h"
#include "UNmPrdefHistory.h"
#include "UNmPrdefReport.h"
#include "commatext.h"
#include "ui_UNmPrdef.h"

#include "core/wipestring.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dispatch.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "session/globals.h"
#include "widgets/tdatalink.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzinfoayuda.h"
#include "widgets/tzpfield.h"
#include "widgets/tznotas.h"
#include "widgets/tzsdbqbe.h"
#include "widgets/tzsfecha.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString kProgramas = uR"("ZNmContr","ZNmMdeja","ZBiEmple")"_s;

void tituloArial(TZibralDBgrid *grid)
{
    QFont font = grid->horizontalHeader()->font();
    font.setFamily(u"Arial"_s);
    grid->horizontalHeader()->setFont(font);
}

}  // namespace

TFrmNmPrdef::TFrmNmPrdef(TDtmNmPrdef *dataModule, QWidget *parent)
    : TfrmFormaMaestro(parent),
      ui(std::make_unique<Ui::TFrmNmPrdef>()),
      m_dtm(dataModule),
      m_dtsNmPrnov(new TDataSource(this)),
      m_dtsNmPrpan(new TDataSource(this)),
      m_zInfoAyuda1(new TZInfoAyuda(this))
{
    setObjectName(u"FrmNmPrdef"_s);
    // The form's controls name these, so they exist before the form is built.
    m_dtsNmPrnov->setObjectName(u"DtsNmPrnov"_s);
    m_dtsNmPrnov->SetDataSet(m_dtm->QryNmPrnov());
    m_dtsNmPrpan->setObjectName(u"DtsNmPrpan"_s);
    m_dtsNmPrpan->SetDataSet(m_dtm->QryNmPrpan());
    m_zInfoAyuda1->setObjectName(u"ZInfoAyuda1"_s);
    m_zInfoAyuda1->SetDataSourceProperty(QVariant::fromValue<QObject *>(dtsFrm()));

    ui->setupUi(this);
    auto *contents = new QVBoxLayout(RecordPanel());
    contents->setContentsMargins(0, 0, 0, 0);
    contents->addWidget(ui->PnlContenido);
    tituloArial(ui->DBGrid2);
    tituloArial(ui->DBGrid1);

    // The form is drawn at 96 dpi; a screen of more dots per inch gets the
    // same layout in proportion.
    const qreal scale = logicalDpiX() / 96.0;
    if (scale > 1.0)
        resize(qRound(width() * scale), qRound(height() * scale));

    // The clerk reaches the lookups from the keyboard as well.
    const auto f4 = [this](QWidget *edit, QAbstractButton *button) {
        auto *key = new QShortcut(QKeySequence(Qt::Key_F4), edit, nullptr, nullptr, Qt::WidgetShortcut);
        connect(key, &QShortcut::activated, button, &QAbstractButton::click);
    };
    f4(ui->edtCodEmpl, ui->ZPFldEmpleado);
    f4(ui->EdtCodMDej, ui->ZPField1);
    f4(ui->EdtFecDeja, ui->ZsFecha1);

    // The load preview from the menu as well, after the print items.
    Archivo1()->addSeparator();
    m_vistaPreviaCarga1 = Archivo1()->addAction(u"Vista previa de carga"_s);
    m_vistaPreviaCarga1->setObjectName(u"VistaPreviaCarga1"_s);

    configurarHeredados();
    enlazarDatos();
    conectarEventos();
    prepararTeclado();
    m_dtm->SetHost(this);
    new TNmPrdefReport(this, m_dtm);
    new TNmPrdefChecks(this);
    new TNmPrdefExport(this);
    new TNmPrdefHistory(this, m_dtm);
}

TFrmNmPrdef::~TFrmNmPrdef()
{
    if (m_dtm && m_dtm->Host() == this)
        m_dtm->SetHost(nullptr);
    // The datasets outlive the window: unbind what shows them first.
    dtsFrm()->SetDataSet(nullptr);
    m_dtsNmPrnov->SetDataSet(nullptr);
    m_dtsNmPrpan->SetDataSet(nullptr);
}

void TFrmNmPrdef::configurarHeredados()
{
    DCOMCnction()->SetServerGUID(u"{22FE1652-48E2-4911-A421-385C8AA7DFC2}"_s);
    DCOMCnction()->SetServerName(u"ZNmPrdef.ZNmPrdefDmr"_s);
    DBQbe1()->SetExcluirCampos({u"CAS_CONT"_s, u"ADJ_GUID"_s});
    NotasZibral()->SetTituloForma(u"Proyección Definitiva"_s);
    NotasZibral()->SetForma(u"FrmNmPrdef"_s);
    DBGFrm()->SetColumnTexts(
        {u"COD_EMPL"_s, u"NRO_CONT;width=64"_s, u"COD_MDEJ;width=64"_s, u"FEC_DEJA;width=100"_s, u"ACT_USUA;hidden"_s});
}

// The form names its data sources and datasets; they are looked up here,
// in this window and its data module, so that a second window of the
// module never binds to the first one's.
void TFrmNmPrdef::enlazarDatos()
{
    const auto declared = [](const QObject *o, const char *name) {
        return o->metaObject()->indexOfProperty(name) >= 0;
    };
    for (QObject *o : findChildren<QObject *>()) {
        if (declared(o, "DataSource")) {
            const QVariant v = o->property("DataSource");
            if (v.typeId() == QMetaType::QString) {
                const QString name = v.toString();
                TDataSource *src = name == dtsFrm()->objectName() ? dtsFrm() : findChild<TDataSource *>(name);
                if (src)
                    o->setProperty("DataSource", QVariant::fromValue<QObject *>(src));
            }
        }
        if (declared(o, "DataSet")) {
            const QVariant v = o->property("DataSet");
            if (v.typeId() == QMetaType::QString) {
                if (auto *ds = m_dtm->findChild<SClientDataSet *>(v.toString(), Qt::FindDirectChildrenOnly))
                    o->setProperty("DataSet", QVariant::fromValue<QObject *>(ds));
            }
        }
    }
}

template<typename Component, typename Signal>
void TFrmNmPrdef::conectar(Component *component, Signal signal, void (TFrmNmPrdef::*handler)(QObject *))
{
    SuiteUi::Connect(component, signal, this, [this, component, handler] { (this->*handler)(component); });
}

// One line per component: a handler or component renamed fails the build.
// The date pickers run theirs on their own OnClick, after the calendar.
void TFrmNmPrdef::conectarEventos()
{
    SuiteUi::Connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(ui->BitBtn1); });
    conectar(ui->BtnVistaCarga, &QPushButton::clicked, &TFrmNmPrdef::BtnVistaCargaClick);
    conectar(m_vistaPreviaCarga1, &QAction::triggered, &TFrmNmPrdef::BtnVistaCargaClick);
    ui->ZPField2->AssignSQL = [this](QObject *sender) { ZPField2AssignSQL(sender); };

    conectar(ui->ZPFldEmpleado, &TZPField::clicked, &TFrmNmPrdef::ZPFldEmpleadoClick);
    conectar(ui->ZPField1, &TZPField::clicked, &TFrmNmPrdef::ZPField1Click);
    conectar(ui->ZPFConcepto, &TZPField::clicked, &TFrmNmPrdef::ZPFConceptoClick);
    conectar(ui->ZPFldTercero, &TZPField::clicked, &TFrmNmPrdef::ZPFldTerceroClick);
    conectar(ui->ZPField2, &TZPField::clicked, &TFrmNmPrdef::ZPField2Click);
    conectar(ui->ZsFecha1, &TZsFecha::Click, &TFrmNmPrdef::ZsFecha1Click);
    conectar(ui->ZsFechaReal, &TZsFecha::Click, &TFrmNmPrdef::ZsFechaRealClick);
    conectar(ui->DBGrid1, &TZibralDBgrid::editButtonClick, &TFrmNmPrdef::DBGrid1EditButtonClick);
    conectar(ui->DBGrid2, &TZibralDBgrid::editButtonClick, &TFrmNmPrdef::DBGrid2EditButtonClick);
    conectar(spbReporte(), &QToolButton::clicked, &TFrmNmPrdef::BtnReporteClick);
    conectar(spbPreview(), &QToolButton::clicked, &TFrmNmPrdef::BtnReporteClick);
    conectar(Imprimir3(), &QAction::triggered, &TFrmNmPrdef::BtnReporteClick);
    conectar(PrepararPgina1(), &QAction::triggered, &TFrmNmPrdef::BtnReporteClick);
    conectar(Imprimir1(), &QAction::triggered, &TFrmNmPrdef::BtnReporteClick);
}

// Where the keyboard starts and goes: on the header list when the window
// opens (not on a button a Space would press), on the first field of a new
// header, and no loading or inserting of details without a header.
void TFrmNmPrdef::prepararTeclado()
{
    SClientDataSet *headers = m_dtm->QryNmPrdef();
    ui->ZNavegador1->SetMaestro(headers);
    ui->ZNavegador2->SetMaestro(headers);
    const auto offerLoad = [this, headers] {
        const bool header = headers->Active() && !headers->IsEmpty();
        ui->BitBtn1->setEnabled(header);
        ui->BtnVistaCarga->setEnabled(header);
        m_vistaPreviaCarga1->setEnabled(header);
    };
    connect(headers, &SClientDataSet::dataSetReset, this, offerLoad);
    connect(headers, &SClientDataSet::rowsFetched, this, offerLoad);
    connect(headers, &SClientDataSet::currentChanged, this, offerLoad);
    connect(headers, &SClientDataSet::rowRemoved, this, offerLoad);
    offerLoad();
    connect(headers, &SClientDataSet::stateChanged, this, [this](TDataSetState state) {
        if (state == dsInsert)
            firstEditableField()->setFocus(Qt::OtherFocusReason);
    });
    DBGFrm()->setFocus(Qt::OtherFocusReason);
}

// The first box of the header a clerk can type into, in the form's tab order.
QWidget *TFrmNmPrdef::firstEditableField() const
{
    QWidget *panel = ui->PnlContenido;
    for (QWidget *w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain()) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (edit && panel->isAncestorOf(edit) && edit->isEnabled() && !edit->isReadOnly()
            && (edit->focusPolicy() & Qt::TabFocus))
            return edit;
    }
    return DBGFrm();
}

void TFrmNmPrdef::FormCreate(QObject *sender)
{
    m_dtm->SetRemoteServer(DCOMCnction());
    dtsFrm()->SetDataSet(m_dtm->QryNmPrdef());
    DBQbe1()->SetDataset(m_dtm->QryNmPrdef());
    gStNombProg = u"ZNmPrdef"_s;
    // ends with the company change, which reads the company's record
    TfrmFormaMaestro::FormCreate(sender);
    // the user is known now: the checks come back as that user left them
    if (auto *checks = findChild<TNmPrdefChecks *>(QString(), Qt::FindDirectChildrenOnly))
        checks->Restore();
}

void TFrmNmPrdef::cmbEmpresaChange(QObject *sender)
{
    TfrmFormaMaestro::cmbEmpresaChange(sender);
    SClientDataSet *empresa = m_dtm->QryGnEmpre();
    empresa->Close();
    empresa->ParamByName(u"P_COD_EMPR"_s)->SetAsSmallInt(qint16(Application::Tag()));
    empresa->Open();

    const QVariantList entries = buscarPathProgramas();
    // Label i goes with program i, in the order the codes were sent.
    const QList<QLabel *> labels{ui->LblNroCont, ui->LblCOD_MDEJ, ui->lblIdentificacion};
    m_zInfoAyuda1->AsignarEventosMouseDown(labels, int(labels.size()) - 1, entries);
    m_zInfoAyuda1->CrearLlavesInformacion(u"cod_empl;nro_cont"_s, u"COD_EMPL;NRO_CONT"_s, ui->LblNroCont);

    SClientDataSet *headers = m_dtm->QryNmPrdef();
    headers->AfterScroll = nullptr;
    headers->AfterScroll = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterScroll, m_dtm.data());
    m_dtm->QryNmPrdefAfterScroll(headers);
}

// The answer's element 0 is already text (no 8-bit code page to pass
// through). It is split at commas only, honouring double quotes: a program
// path with a blank stays one entry, so every label keeps its own program.
QVariantList TFrmNmPrdef::buscarPathProgramas()
{
    // The identification carries the password: it goes to the server and
    // nowhere else, and is wiped once the call is over.
    QString identification = gStCodiUsua + u' ' + gStPassUsua + u' ' + gStCodiEmpr + gStTipoUsuario;
    QVariantList args{QVariant(QVariantList{kProgramas}), identification, gStTipoUsuario, gStCodiUsua, QVariant()};
    {
        const auto wipe = qScopeGuard([&] {
            args[1] = QVariant();
            WipeString(identification);
        });
        DCOMCnction()->CallMethod(u"BuscarPathProgramaArreglo"_s, args);
    }
    gStTipoUsuario = args.value(2).toString();
    gStCodiUsua = args.value(3).toString();

    const QVariant answer = args.value(4);
    const QString text = answer.typeId() == QMetaType::QVariantList ? answer.toList().value(0).toString()
                                                                    : answer.toString();
    QVariantList entries;
    for (const QString &entry : CommaText::Split(text))
        entries.append(entry);
    return entries;
}

QString TFrmNmPrdef::CodiUsua() const
{
    return gStCodiUsua;
}

void TFrmNmPrdef::SetLblNroRegistros(const QString &caption)
{
    ui->LblNroRegistros->setText(caption);
}

void TFrmNmPrdef::SetLblRegPA(const QString &caption)
{
    ui->lblRegPA->setText(caption);
}
