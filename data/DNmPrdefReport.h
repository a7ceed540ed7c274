#pragma once

#include "reportdataset.h"
#include "reportengine.h"
#include "reportoutput.h"

#include "net/sdcomconnection.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class PreparedReport;
class QPrinter;
class SClientDataSet;
class SField;
class TDtmNmPrdef;

// A client dataset as the report engine reads it, under the name the
// template binds to. Moves go through the dataset itself, so its own events
// run as they do for any other reader: moving the header list runs its
// after-scroll rule, which re-queries both detail lists, and every row read
// computes its calculated names.
class SDataSetReportAdapter : public IReportDataset
{
public:
    SDataSetReportAdapter(QString name, SClientDataSet *dataSet);

    QString name() const override { return m_name; }
    void first() override;
    void next() override;
    bool eof() const override;
    int rowCount() const override;
    QVariant value(const QString &field) const override;
    QString displayText(const QString &field) const override;

    SClientDataSet *dataSet() const { return m_dataSet; }

protected:
    SField *field(const QString &name) const;

private:
    QString m_name;
    SClientDataSet *m_dataSet;
    // Fields by name in the order first asked for, as long as the dataset's
    // fields stay the same: a re-open may bring fields of its own. The
    // engine asks for a row's fields in the same order on every row, so the
    // one after the last found is tried first.
    struct KnownField
    {
        QString name;
        SField *field;
    };
    mutable std::vector<KnownField> m_fields;
    mutable QHash<QString, size_t> m_fieldIndex;
    mutable size_t m_nextField = 0;
    mutable quint64 m_fieldsVersion = 0;
};

// The header list: each row the master band enters must have the detail
// lists of that header. The list's own after-scroll rule sees to that once
// the window attached it; before that the data module's rule runs here.
class SHeaderReportAdapter : public SDataSetReportAdapter
{
public:
    SHeaderReportAdapter(QString name, TDtmNmPrdef *dtm);
    void masterRowEntered() override;

private:
    TDtmNmPrdef *m_dtm;
};

// The projection report frxEstandar: the module's own template, the four
// datasets it reads, its variables, the session's printer and the export
// settings. Every run builds the report anew from the lists as they stand.
class TfrxEstandar : public QObject
{
    Q_OBJECT

public:
    explicit TfrxEstandar(TDtmNmPrdef *owner);
    ~TfrxEstandar() override;

    // Raise what the template, a dataset or a rule raises; null / false when
    // the progress box was cancelled. An export leaves its file only when it
    // is complete; a cancelled or failed print leaves no file of a printer
    // that writes to one.
    std::unique_ptr<PreparedReport> Prepare(IReportProgress *progress = nullptr);
    bool Print(QPrinter &printer, IReportProgress *progress = nullptr);
    bool ExportPdf(const QString &fileName, IReportProgress *progress = nullptr);

    // The printer the report prints on: the default one until the printer
    // set-up chooses another, which then holds while the data module lives.
    // Made on first use; needs the application's GUI.
    QPrinter &Printer();

    // Whether printing asks for a print dialog first. The direct print turns
    // it off and nothing turns it on again.
    bool ShowPrintDialog() const { return m_showPrintDialog; }
    void SetShowPrintDialog(bool show) { m_showPrintDialog = show; }

    // The file's author and subject name the engine that wrote it, this
    // module's own. Pictures keep full quality; no outline, not PDF/A, and
    // no encryption, so printing, changing, copying and annotating are all
    // allowed.
    static PdfSettings PdfExport();

    // The template, read once from the module's resource.
    const ReportTemplate &Template();
    // The datasets under the names the template binds to, header list first.
    std::vector<IReportDataset *> DataSets() const;
    ReportVariableHandler VariableHandler() const;

    // A run's reads in one state of the data, for as long as it lives:
    // Prepare, Print and ExportPdf hold one while they read.
    std::unique_ptr<SReadSnapshot> ReadSnapshot() const;

private:
    std::unique_ptr<ReportEngine> newEngine(IReportProgress *progress);

    TDtmNmPrdef *m_dtm;
    std::optional<ReportTemplate> m_template;
    SHeaderReportAdapter m_qryNmPrdef;
    SDataSetReportAdapter m_qryGnEmpre;
    SDataSetReportAdapter m_novelties;
    SDataSetReportAdapter m_periods;
    std::unique_ptr<QPrinter> m_printer;
    bool m_showPrintDialog = true;
};
