// The projection report frxEstandar and its variables.
#include "DNmPrdefReport.h"

#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "preparedreport.h"
#include "reportprogress.h"
#include "session/application.h"
#include "session/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

// The template is compiled into the data module's static library, which
// nothing else references: the resource is registered by hand.
static void InitReportResource()
{
    // Q_INIT_RESOURCE declares a function at the scope it expands in, so it has to stay in a
    // function outside any namespace; moved into one, it would not link.
    Q_INIT_RESOURCE(frxEstandar);
}

// --- SDataSetReportAdapter ---------------------------------------------

SDataSetReportAdapter::SDataSetReportAdapter(QString name, SClientDataSet *dataSet)
    : m_name(std::move(name)), m_dataSet(dataSet), m_fieldsVersion(dataSet->FieldsVersion())
{}

// A closed list reads as one without rows.
void SDataSetReportAdapter::first()
{
    move(true);
}

void SDataSetReportAdapter::next()
{
    move(false);
}

// Both moves come through here. A closed list returns before the guard and the callback, so
// neither hears of a move that did not happen.
void SDataSetReportAdapter::move(bool restart)
{
    if (!m_dataSet->Active())
        return;
    const auto go = [this, restart] {
        if (restart)
            m_dataSet->First();
        else
            m_dataSet->Next();
    };
    if (m_guard)
        m_guard->read(m_dataSet, go);
    else
        go();
    // Runs after the move, so the callback reads the new row. It is also told of a move that
    // reached the end, and has to test for that itself.
    if (m_moved)
        m_moved(restart);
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
    // Holding a reference to the shared characters makes the other owner detach before it writes,
    // which changes its address. Literals and raw data have no such owner, so an equal address
    // proves nothing for them; isMutable() is false there and the hash lookup decides.
    return kept.constData() == name.constData() && kept.size() == name.size() && kept.data_ptr().isMutable();
}

}  // namespace

SField *SDataSetReportAdapter::field(const QString &name) const
{
    // The kept SField pointers belong to one set of fields. The list, the index and the position
    // are reset together, because the index holds positions in the list and would point past its
    // end otherwise.
    if (m_fieldsVersion != m_dataSet->FieldsVersion()) {
        m_fields.clear();
        m_fieldIndex.clear();
        m_nextField = 0;
        m_fieldsVersion = m_dataSet->FieldsVersion();
    }
    // Moves the guess on to the field after the one found, wrapping at the end: with three known
    // fields, finding 0, 1 and 2 leaves the guess at 1, 2 and 0, ready for the next row.
    const auto found = [this](size_t i) {
        m_nextField = i + 1 < m_fields.size() ? i + 1 : 0;
        return m_fields[i].field;
    };
    if (m_nextField < m_fields.size() && sameText(m_fields[m_nextField].name, name))
        return found(m_nextField);
    // Reached when the engine asks out of order, repeats a name, or passes equal text held in
    // another string.
    const auto it = m_fieldIndex.constFind(name);
    if (it != m_fieldIndex.constEnd())
        return found(*it);
    // Looked up before the list or the index changes, so an exception from the dataset leaves no
    // half-made entry behind.
    SField *f = m_dataSet->FieldByName(name);
    m_fields.push_back({name, f});
    m_fieldIndex.insert(name, m_fields.size() - 1);
    return found(m_fields.size() - 1);
}

// Without a current row the result is an invalid QVariant, and the name is not looked up at all: a
// wrong field name goes unnoticed until the list has rows.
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
{}

void SHeaderReportAdapter::masterRowEntered()
{
    // With a handler attached, moving the list has already run the rule; running it here as well
    // would query both detail lists twice for one header.
    if (!dataSet()->AfterScroll) {
        const auto rule = [this] { m_dtm->QryNmPrdefAfterScroll(dataSet()); };
        if (guard())
            guard()->read(dataSet(), rule);
        else
            rule();
    }
    // Told last, once the detail lists belong to the header being entered.
    if (guard())
        guard()->headerEntered();
}

// --- TfrxEstandar --------------------------------------------------------

TfrxEstandar::TfrxEstandar(TDtmNmPrdef *owner)
    : QObject(owner),
      m_dtm(owner),
      m_exceptions(owner),
      m_qryNmPrdef(u"QryNmPrdef"_s, owner),
      m_qryGnEmpre(u"QryGnEmpre"_s, owner->QryGnEmpre()),
      m_novelties(u"frxDBQryNmprNov"_s, owner->QryNmPrnov()),
      m_periods(u"frxDBqryNmPrpan"_s, owner->QryNmPrpan())
{
    setObjectName(u"frxEstandar"_s);
}

// Defined here because the header only forward-declares QPrinter, and destroying the unique_ptr
// needs the complete type.
TfrxEstandar::~TfrxEstandar() = default;

const ReportTemplate &TfrxEstandar::Template()
{
    // Loaded on first use and kept, so the returned reference holds as long as this object. A load
    // that throws leaves the optional empty, and the next call tries again.
    if (!m_template) {
        InitReportResource();
        m_template = ReportTemplate::load(u":/report/frxEstandar.json"_s);
    }
    return *m_template;
}

const ReportTemplate &TfrxEstandar::TotalsTemplate()
{
    // Built by merging two JSON resources: the standard report supplies everything except the
    // master band's footer and the closing section, which come from the totals file. Changes to
    // the standard template therefore reach this one too.
    if (!m_totalsTemplate) {
        InitReportResource();
        const auto read = [](const QString &name) {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                throw Exception(u"Report template %1 cannot be read: %2"_s.arg(name, f.errorString()));
            return QJsonDocument::fromJson(f.readAll()).object();
        };
        QJsonObject report = read(u":/report/frxEstandar.json"_s);
        const QJsonObject totals = read(u":/report/frxTotales.json"_s);
        // toObject() gives a copy, so the footer goes into the copy and the copy has to be put
        // back into the report.
        QJsonObject master = report.value(u"master"_s).toObject();
        master.insert(u"footer"_s, totals.value(u"footer"_s));
        report.insert(u"master"_s, master);
        report.insert(u"closing"_s, totals.value(u"closing"_s));
        m_totalsTemplate = ReportTemplate::fromJson(QJsonDocument(report).toJson(), u":/report/frxTotales.json"_s);
    }
    return *m_totalsTemplate;
}

std::vector<IReportDataset *> TfrxEstandar::DataSets() const
{
    // The engine takes non-const pointers because reading moves the lists. They point at members
    // of this object and must not outlive it.
    return {const_cast<SHeaderReportAdapter *>(&m_qryNmPrdef), const_cast<SDataSetReportAdapter *>(&m_qryGnEmpre),
            const_cast<SDataSetReportAdapter *>(&m_novelties), const_cast<SDataSetReportAdapter *>(&m_periods)};
}

ReportVariableHandler TfrxEstandar::VariableHandler() const
{
    // A name the handler does not know keeps the value the engine passed.
    return [dtm = m_dtm](const QString &name, QVariant &value) {
        // The handler keeps the data module's pointer rather than this object's, and answers true
        // for every name, known or not.
        dtm->frxEstandarGetValue(name, value);
        return true;
    };
}

PdfSettings TfrxEstandar::PdfExport()
{
    return PdfExport(false);
}

PdfSettings TfrxEstandar::PdfExport(bool pdfA)
{
    PdfSettings s;
    s.author = reportEngineName();
    s.subject = reportEngineName() + u" PDF export"_s;
    s.creator = reportEngineName();
    s.imageQuality = 95;
    s.pdfA = pdfA;
    return s;
}

QPrinter &TfrxEstandar::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void TfrxEstandar::armLists()
{
    // Without totals the lists are read as they always were: no guard, and
    // nothing counted.
    IReportReadGuard *guard = m_totals ? &m_exceptions : nullptr;
    // QryGnEmpre is left out, so it is read without a guard even when totals are on.
    for (SDataSetReportAdapter *a : {static_cast<SDataSetReportAdapter *>(&m_qryNmPrdef), &m_novelties, &m_periods})
        a->SetGuard(guard);
    // Cleared with totals off as well, so that Exceptions() does not show the findings of an
    // earlier run.
    m_exceptions.Clear();
    m_noveltyTotals.Restart();
    if (m_totals) {
        // Sums follow the adapter's moves: with totals of 100 and 50, first() starts over and adds
        // 100, next() makes 150, and the next() that reaches the end adds nothing. A second pass
        // over the list starts over instead of doubling. Moves made directly on the dataset are
        // not counted.
        m_novelties.SetMoved([this](bool restarted) {
            if (restarted)
                m_noveltyTotals.Restart();
            if (!m_novelties.eof())
                m_noveltyTotals.Add(m_dtm->QryNmPrnovVAL_TOTA->AsFloat(), m_dtm->QryNmPrnovSAL_NOVE->AsFloat());
        });
    } else {
        // Drops the callback that an earlier run with totals may have left.
        m_novelties.SetMoved({});
    }
}

std::unique_ptr<ReportEngine> TfrxEstandar::newEngine(IReportProgress *progress, IReportDataset *header)
{
    auto engine = std::make_unique<ReportEngine>(m_totals ? TotalsTemplate() : Template());
    for (IReportDataset *ds : DataSets())
        engine->addDataset(ds == &m_qryNmPrdef && header ? header : ds);
    // These datasets go with the totals template chosen above; both depend on the same switch and
    // must change together.
    if (m_totals) {
        engine->addDataset(&m_noveltyTotals);
        engine->addDataset(m_exceptions.List());
        engine->addDataset(m_exceptions.Closing());
    }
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
    // Held in a local although nothing reads it: its lifetime spans the whole run. Created before
    // the engine, it is released after it.
    const auto snapshot = ReadSnapshot();
    armLists();
    return newEngine(progress)->prepare();
}

bool TfrxEstandar::ExportPdf(const QString &fileName, IReportProgress *progress)
{
    const auto snapshot = ReadSnapshot();
    armLists();
    return newEngine(progress)->exportPdf(fileName, PdfExport(m_pdfA));
}

bool TfrxEstandar::ExportPdfPerHeader(const QString &folder, IReportProgress *progress, QStringList *written)
{
    if (!QDir().mkpath(folder))
        throw Exception(u"No se puede crear la carpeta %1"_s.arg(folder));
    const QDir target(folder);
    // Aside in the folder itself, so that each file takes its name by a
    // rename within one file system.
    QTemporaryDir aside(target.filePath(u".cnmprdef-XXXXXX"_s));
    if (!aside.isValid())
        throw Exception(u"No se puede escribir en la carpeta %1: %2"_s.arg(folder, aside.errorString()));

    // One snapshot covers the whole loop, so all the files show the same state of the data.
    const auto snapshot = ReadSnapshot();
    SClientDataSet *list = m_dtm->QryNmPrdef();
    const int total = list->Active() ? list->RecordCount() : 0;
    // Reports the end on every way out, including cancellation and exceptions. The engines below
    // get no progress object, since progress here counts headers.
    struct ProgressGuard
    {
        IReportProgress *p;
        ~ProgressGuard()
        {
            if (p)
                p->finished();
        }
    } progressGuard{progress};
    if (progress)
        progress->started(total);

    // The moves made here go through the lists' guard too: what a header's
    // move finds goes on that header's own closing page.
    armLists();
    SCurrentRowReportAdapter header(&m_qryNmPrdef);
    QStringList names;
    int done = 0;
    for (m_qryNmPrdef.first(); !m_qryNmPrdef.eof(); m_qryNmPrdef.next()) {
        const QString name = HeaderFileName(qint32(m_dtm->QryNmPrdefCOD_EMPR->AsInteger()),
                                            m_dtm->QryNmPrdefCOD_EMPL->Value(), m_dtm->QryNmPrdefNRO_CONT->AsString());
        if (!newEngine(nullptr, &header)->exportPdf(aside.filePath(name), PdfExport(m_pdfA)))
            return false;
        // Has to come before the loop's next(): clearing after it would lose what that move finds
        // for the following header.
        m_exceptions.Clear();
        names << name;
        ++done;
        // Returning here leaves the target names untouched; the temporary directory removes itself
        // with the files already made.
        if (progress && !progress->progressed(done, total))
            return false;
    }
    // All names are checked before the first rename, so a folder in the way of the last file stops
    // the run before any earlier file is replaced.
    for (const QString &name : names) {
        if (QFileInfo(target.filePath(name)).isDir())
            throw Exception(u"No se puede escribir %1: es una carpeta"_s.arg(target.filePath(name)));
    }
    for (const QString &name : names) {
        // rename() replaces a file of the same name in one step.
        if (std::rename(QFile::encodeName(aside.filePath(name)).constData(),
                        QFile::encodeName(target.filePath(name)).constData())
            != 0)
            throw Exception(u"No se puede escribir %1: %2"_s.arg(target.filePath(name),
                                                                 QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Set on success alone; after a cancelled or failed run the caller's list keeps what it held.
    if (written)
        *written = names;
    return true;
}

QString TfrxEstandar::HeaderFileName(int company, const QVariant &employee, const QString &contract)
{
    // Escapes by whole code points, not UTF-16 units: "A/1%" becomes "A%2F1%25", and the invisible
    // U+200B becomes "%E2%80%8B".
    const auto safe = [](const QString &text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t code = text[i].unicode();
            qsizetype units = 1;
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text[i], text[i + 1]);
                units = 2;
            } else if (text[i].isSurrogate()) {
                // Half a pair is no character: it is written as the
                // replacement character, as UTF-8 itself would have it.
                code = QChar::ReplacementCharacter;
            }
            const QChar::Category category = QChar::category(code);
            // The test for code below 0x80 must precede the narrowing to char: U+012F would
            // otherwise be cut to 0x2F and taken for a slash.
            const bool unsafe = code < 0x20 || category == QChar::Other_Control || category == QChar::Other_Format
                                || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
                                || code == QChar::ReplacementCharacter
                                || (code < 0x80 && QByteArrayView("\\/:*?\"<>|%").contains(char(code)));
            if (unsafe) {
                // The cast to uchar keeps bytes from 0x80 up at two digits; a signed char would be
                // negative and print as a long number.
                for (char byte : QString::fromUcs4(&code, 1).toUtf8())
                    out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
            } else {
                out += text.mid(i, units);
            }
            // Skips the second half of a pair; the loop itself steps over the first.
            i += units - 1;
        }
        return out;
    };
    const double id = employee.toDouble();
    // Whole numbers are written in full, as 1234567 rather than the default format's 1.23457e+06,
    // and the bound keeps the cast to qint64 in range. Others get 17 digits, enough to tell any
    // two doubles apart. A null employee gives 0.
    const QString employeeText = id == std::floor(id) && std::abs(id) < 1e15 ? QString::number(qint64(id))
                                                                             : QString::number(id, 'g', 17);
    // Both texts go in through one arg() call, which does not search inserted text for markers, so
    // an escape such as %2F survives. Company 1, employee 1234567 and contract " A/1 " give
    // "1_1234567_A%2F1.pdf".
    const QString name = u"%1_%2_%3.pdf"_s.arg(company).arg(safe(employeeText), safe(contract.trimmed()));
    // The file system's limit for one name.
    if (QFile::encodeName(name).size() > 255)
        throw Exception(
            u"El nombre de archivo de la proyección %1 %2 es demasiado largo"_s.arg(employeeText, contract.trimmed()));
    return name;
}

bool TfrxEstandar::Print(QPrinter &printer, IReportProgress *progress)
{
    // A printer that writes a file keeps what it took of a print that did not
    // finish; such a file is no report and goes.
    const QString file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    // Declared outside the try because a cancelled print returns false without throwing, and its
    // file is removed after the block.
    bool done = false;
    try {
        const auto snapshot = ReadSnapshot();
        armLists();
        done = newEngine(progress)->print(printer);
    } catch (...) {
        if (!file.isEmpty())
            QFile::remove(file);
        // Rethrown unchanged, so the caller still learns why the print failed.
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
    // The host's user wins when the module has a host; the session's global stands in without one.
    if (VarName == u"gStCodUsua")
        Value = m_host ? m_host->CodiUsua() : gStCodiUsua;
    if (VarName == u"gStNomProg")
        Value = gStNombProg;
}
