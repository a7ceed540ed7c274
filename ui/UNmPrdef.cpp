#include "UNmPrdef.h"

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

#include <QAction>
#include <QHeaderView>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Which handler each component's event runs. A handler is a slot
// "<name>(QObject*)"; one the class does not declare is skipped.
struct Evento
{
    const char *componente;
    const char *manejador;
};

constexpr Evento kEventos[] = {
    {"ZPFldEmpleado", "ZPFldEmpleadoClick"},
    {"ZPField1", "ZPField1Click"},
    {"ZPFConcepto", "ZPFConceptoClick"},
    {"ZPFldTercero", "ZPFldTerceroClick"},
    {"ZPField2", "ZPField2Click"},
    {"ZsFecha1", "ZsFecha1Click"},
    {"ZsFechaReal", "ZsFechaRealClick"},
    {"DBGrid1", "DBGrid1EditButtonClick"},
    {"DBGrid2", "DBGrid2EditButtonClick"},
    {"spbReporte", "BtnReporteClick"},
    {"spbPreview", "BtnReporteClick"},
    {"Imprimir3", "BtnReporteClick"},
    {"PrepararPgina1", "BtnReporteClick"},
    {"Imprimir1", "BtnReporteClick"},
};

// Runs a handler through the dispatcher for a signal known only by name.
class TRelevo : public QObject
{
    Q_OBJECT

public:
    TRelevo(QWidget *window, std::function<void()> handler)
        : QObject(window), m_window(window), m_handler(std::move(handler))
    {
    }

public slots:
    void Ejecutar() { SuiteUi::Dispatch(m_window, m_handler); }

private:
    QWidget *m_window;
    std::function<void()> m_handler;
};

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

    configurarHeredados();
    enlazarDatos();
    conectarEventos();
    m_dtm->SetHost(this);
    new TNmPrdefReport(this, m_dtm);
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

void TFrmNmPrdef::conectarEventos()
{
    SuiteUi::Connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(ui->BitBtn1); });
    ui->ZPField2->AssignSQL = [this](QObject *sender) { ZPField2AssignSQL(sender); };

    const QMetaObject *mo = metaObject();
    for (const Evento &e : kEventos) {
        const QByteArray signature = QByteArray(e.manejador) + "(QObject*)";
        const int index = mo->indexOfSlot(signature.constData());
        QObject *sender = findChild<QObject *>(QString::fromLatin1(e.componente));
        if (index < 0 || !sender)
            continue;
        const QMetaMethod handler = mo->method(index);
        std::function<void()> run = [this, handler, sender] {
            handler.invoke(this, Qt::DirectConnection, Q_ARG(QObject *, sender));
        };
        // A suite component's own OnClick (a date picker's, after its
        // calendar) comes before the plain button click.
        const QMetaObject *smo = sender->metaObject();
        if (const int click = smo->indexOfSignal("Click()"); click >= 0) {
            auto *relay = new TRelevo(this, std::move(run));
            const QMetaObject *rmo = relay->metaObject();
            connect(sender, smo->method(click), relay, rmo->method(rmo->indexOfSlot("Ejecutar()")));
        } else if (auto *grid = qobject_cast<TZibralDBgrid *>(sender)) {
            SuiteUi::Connect(grid, &TZibralDBgrid::editButtonClick, this, run);
        } else if (auto *action = qobject_cast<QAction *>(sender)) {
            SuiteUi::Connect(action, &QAction::triggered, this, run);
        } else if (auto *button = qobject_cast<QAbstractButton *>(sender)) {
            SuiteUi::Connect(button, &QAbstractButton::clicked, this, run);
        }
    }
}

void TFrmNmPrdef::FormCreate(QObject *sender)
{
    m_dtm->SetRemoteServer(DCOMCnction());
    dtsFrm()->SetDataSet(m_dtm->QryNmPrdef());
    DBQbe1()->SetDataset(m_dtm->QryNmPrdef());
    gStNombProg = u"ZNmPrdef"_s;
    // ends with the company change, which reads the company's record
    TfrmFormaMaestro::FormCreate(sender);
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

#include "UNmPrdef.moc"
