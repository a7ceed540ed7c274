#pragma once

#include "reportsink.h"
#include "reporttemplate.h"

#include <QDateTime>
#include <QHash>

#include <functional>
#include <memory>

class IReportDataset;
class IReportProgress;
class PreparedReport;
class QPrinter;
struct PdfSettings;

// Asked for the value of each variable the template prints. The name is
// passed exactly as the template spells it; value holds the template's
// stored value (or nothing), and the handler sets it and returns true for
// the names it knows. A false return leaves value as it was passed.
using ReportVariableHandler = std::function<bool(const QString &name, QVariant &value)>;

// Builds the pages of a template from datasets the owner registers by name.
// Layout is device-independent; the pages go to a sink: a prepared report
// for the preview, or a PDF file or printer that draws each page as soon as
// it is laid out.
class ReportEngine
{
public:
    explicit ReportEngine(ReportTemplate reportTemplate);
    ~ReportEngine();

    const ReportTemplate &reportTemplate() const { return m_template; }

    // Not owned; bound by IReportDataset::name().
    void addDataset(IReportDataset *dataset);
    void setVariableHandler(ReportVariableHandler handler) { m_variables = std::move(handler); }
    void setProgress(IReportProgress *progress) { m_progress = progress; }
    void setCurrencyFormat(const CurrencyFormat &currency) { m_currency = currency; }
    // The date and time the report prints as its time of printing; by default
    // the clock's when each run starts.
    void setPrintDateTime(const QDateTime &when) { m_printTime = when; }

    // Lays out the whole report into the sink. False when the progress
    // callback cancelled it; an Exception from the template, a dataset or a
    // handler stops it and goes on to the caller. Either way the sink must
    // then be thrown away.
    bool run(IPageSink &sink);

    // Null when cancelled.
    std::unique_ptr<PreparedReport> prepare();
    // Page by page into the file, which appears only when the report is
    // complete. False when cancelled; no file then.
    bool exportPdf(const QString &fileName);
    bool exportPdf(const QString &fileName, const PdfSettings &settings);
    // Page by page to the printer on the report's own paper.
    bool print(QPrinter &printer);

private:
    class Run;

    ReportTemplate m_template;
    QHash<QString, IReportDataset *> m_datasets;
    ReportVariableHandler m_variables;
    IReportProgress *m_progress = nullptr;
    CurrencyFormat m_currency = CurrencyFormat::fromLocale();
    QDateTime m_printTime;
};
