// The projection report frxEstandar and its variables.
#include "DNmPrdefReport.h"

#include "DNmPrdef.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "preparedreport.h"
#include "session/application.h"
#include "session/globals.h"

#include <QFile>
#include <QPrinter>

using namespace Qt::StringLiterals;

// The template is compiled into the data module's static library, which
// nothing else references: the resource is registered by hand.
static void InitReportResource()
{
    Q_INIT_RESOURCE(frxEstandar);
}

// --- SDataSetReportAdapter ---------------------------------------------

SDataSetReportAdapter::SDataSetReportAdapter(QString name, SClientDataSet *dataSet)
    : m_name(std::move(name)), m_dataSet(dataSet), m_fieldsVersion(dataSet->FieldsVersion())
{
}

// A closed list reads as one without rows.
void SDataSetReportAdapter::first()
{
    if (m_dataSet->Active())
        m_dataSet->First();
}

void SDataSetReportAdapter::next()
{
    if (m_dataSet->Active())
        m_dataSet->Next();
}

bool SDataSetReportAdapter::eof() const
{
    return !m_dataSet->Active() || m_dataSet->Eof();
}

int SDataSetReportAdapter::rowCount() const
{
    return m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

namespace {

// The same text by identity: a name that owns its characters and shares them
// with one kept here cannot have changed since.
bool sameText(const QString &kept, const QString &name)
{
    return kept.constData() == name.constData() && kept.size() == name.size() && kept.data_ptr().isMutable();
}

}  // namespace

SField *SDataSetReportAdapter::field(const QString &name) const
{
    if (m_fieldsVersion != m_dataSet->FieldsVersion()) {
        m_fields.clear();
        m_fieldIndex.clear();
        m_nextField = 0;
        m_fieldsVersion = m_dataSet->FieldsVersion();
    }
    const auto found = [this](size_t i) {
        m_nextField = i + 1 < m_fields.size() ? i + 1 : 0;
        return m_fields[i].field;
    };
    if (m_nextField < m_fields.size() && sameText(m_fields[m_nextField].name, name))
        return found(m_nextField);
    const auto it = m_fieldIndex.constFind(name);
    if (it != m_fieldIndex.constEnd())
        return found(*it);
    SField *f = m_dataSet->FieldByName(name);
    m_fields.push_back({name, f});
    m_fieldIndex.insert(name, m_fields.size() - 1);
    return found(m_fields.size() - 1);
}

QVariant SDataSetReportAdapter::value(const QString &name) const
{
    if (!m_dataSet->Active() || m_dataSet->IsEmpty())
        return {};
    return field(name)->Value();
}

QString SDataSetReportAdapter::displayText(const QString &name) const
{
    if (!m_dataSet->Active() || m_dataSet->IsEmpty())
        return {};
    // A null value's text is empty.
    return field(name)->AsString();
}

// --- SHeaderReportAdapter ----------------------------------------------

SHeaderReportAdapter::SHeaderReportAdapter(QString name, TDtmNmPrdef *dtm)
    : SDataSetReportAdapter(std::move(name), dtm->QryNmPrdef()), m_dtm(dtm)
{
}

void SHeaderReportAdapter::masterRowEntered()
{
    if (!dataSet()->AfterScroll)
        m_dtm->QryNmPrdefAfterScroll(dataSet());
}

// --- TfrxEstandar --------------------------------------------------------

TfrxEstandar::TfrxEstandar(TDtmNmPrdef *owner)
    : QObject(owner),
      m_dtm(owner),
      m_qryNmPrdef(u"QryNmPrdef"_s, owner),
      m_qryGnEmpre(u"QryGnEmpre"_s, owner->QryGnEmpre()),
      m_novelties(u"frxDBQryNmprNov"_s, owner->QryNmPrnov()),
      m_periods(u"frxDBqryNmPrpan"_s, owner->QryNmPrpan())
{
    setObjectName(u"frxEstandar"_s);
}

TfrxEstandar::~TfrxEstandar() = default;

const ReportTemplate &TfrxEstandar::Template()
{
    if (!m_template) {
        InitReportResource();
        m_template = ReportTemplate::load(u":/report/frxEstandar.json"_s);
    }
    return *m_template;
}

std::vector<IReportDataset *> TfrxEstandar::DataSets() const
{
    return {const_cast<SHeaderReportAdapter *>(&m_qryNmPrdef), const_cast<SDataSetReportAdapter *>(&m_qryGnEmpre),
            const_cast<SDataSetReportAdapter *>(&m_novelties), const_cast<SDataSetReportAdapter *>(&m_periods)};
}

ReportVariableHandler TfrxEstandar::VariableHandler() const
{
    // A name the handler does not know keeps the value the engine passed.
    return [dtm = m_dtm](const QString &name, QVariant &value) {
        dtm->frxEstandarGetValue(name, value);
        return true;
    };
}

PdfSettings TfrxEstandar::PdfExport()
{
    PdfSettings s;
    s.author = reportEngineName();
    s.subject = reportEngineName() + u" PDF export"_s;
    s.creator = reportEngineName();
    s.imageQuality = 95;
    s.pdfA = false;
    return s;
}

QPrinter &TfrxEstandar::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

std::unique_ptr<ReportEngine> TfrxEstandar::newEngine(IReportProgress *progress)
{
    auto engine = std::make_unique<ReportEngine>(Template());
    for (IReportDataset *ds : DataSets())
        engine->addDataset(ds);
    engine->setVariableHandler(VariableHandler());
    engine->setProgress(progress);
    return engine;
}

std::unique_ptr<SReadSnapshot> TfrxEstandar::ReadSnapshot() const
{
    return std::make_unique<SReadSnapshot>(m_dtm->QryNmPrdef()->RemoteServer());
}

std::unique_ptr<PreparedReport> TfrxEstandar::Prepare(IReportProgress *progress)
{
    const auto snapshot = ReadSnapshot();
    return newEngine(progress)->prepare();
}

bool TfrxEstandar::ExportPdf(const QString &fileName, IReportProgress *progress)
{
    const auto snapshot = ReadSnapshot();
    return newEngine(progress)->exportPdf(fileName, PdfExport());
}

bool TfrxEstandar::Print(QPrinter &printer, IReportProgress *progress)
{
    // A printer that writes a file keeps what it took of a print that did not
    // finish; such a file is no report and goes.
    const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    bool done = false;
    try {
        const auto snapshot = ReadSnapshot();
        done = newEngine(progress)->print(printer);
    } catch (...) {
        if (!file.isEmpty())
            QFile::remove(file);
        throw;
    }
    if (!done && !file.isEmpty())
        QFile::remove(file);
    return done;
}

// --- the variable handler ----------------------------------------------

void TDtmNmPrdef::frxEstandarGetValue(const QString &VarName, QVariant &Value)
{
    if (VarName == u"gStDateFormat")
        Value = SysUtils::ShortDateFormat();
    if (VarName == u"gSmCodEmpr")
        Value = qint32(Empresa());
    if (VarName == u"gStCodUsua")
        Value = m_host ? m_host->CodiUsua() : gStCodiUsua;
    if (VarName == u"gStNomProg")
        Value = gStNombProg;
}
