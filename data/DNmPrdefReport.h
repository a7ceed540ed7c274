#pragma once

#include "DNmPrdefReportChecks.h"
#include "reportdataset.h"
#include "reportengine.h"
#include "reportoutput.h"

#include "net/sdcomconnection.h"

#include <QHash>
#include <QObject>

#include <functional>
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

    // Moves go through the guard when one is set; after each move, the
    // callback is told whether the list started again from its first row.
    void SetGuard(IReportReadGuard *guard) { m_guard = guard; }
    void SetMoved(std::function<void(bool restarted)> moved) { m_moved = std::move(moved); }

protected:
    IReportReadGuard *guard() const { return m_guard; }

    SField *field(const QString &name) const;

private:
    void move(bool restart);

    QString m_name;
    SClientDataSet *m_dataSet;
    IReportReadGuard *m_guard = nullptr;
    std::function<void(bool)> m_moved;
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

// The header list's current row alone, for a report of one header: the
// caller moves the list, the report reads the row it stands on.
class SCurrentRowReportAdapter : public IReportDataset
{
public:
    explicit SCurrentRowReportAdapter(SHeaderReportAdapter *header) : m_header(header) {}

    QString name() const override { return m_header->name(); }
    void first() override { m_done = false; }
    void next() override { m_done = true; }
    bool eof() const override { return m_done || m_header->eof(); }
    int rowCount() const override { return 1; }
    QVariant value(const QString &field) const override { return m_header->value(field); }
    QString displayText(const QString &field) const override { return m_header->displayText(field); }
    void masterRowEntered() override { m_header->masterRowEntered(); }

private:
    SHeaderReportAdapter *m_header;
    bool m_done = false;
};

// The projection report frxEstandar: the module's own template, the four
// datasets it reads, its variables, the session's printer and the export
// settings. Every run builds the report anew from the lists as they stand.
//
// Two options, off until switched on, hold for the data module's life:
// totals add each header's sums of total and balance of its novelties and a
// closing page of exceptions, which also keeps a missing concept or third
// party from stopping the report; PDF/A writes the PDF files as PDF/A-1b.
class TfrxEstandar : public QObject
{
    Q_OBJECT

public:
    explicit TfrxEstandar(TDtmNmPrdef *owner);
    ~TfrxEstandar() override;

    bool Totals() const { return m_totals; }
    void SetTotals(bool on) { m_totals = on; }
    bool PdfA() const { return m_pdfA; }
    void SetPdfA(bool on) { m_pdfA = on; }

    // Raise what the template, a dataset or a rule raises; null / false when
    // the progress box was cancelled. An export leaves its file only when it
    // is complete; a cancelled or failed print leaves no file of a printer
    // that writes to one.
    std::unique_ptr<PreparedReport> Prepare(IReportProgress *progress = nullptr);
    bool Print(QPrinter &printer, IReportProgress *progress = nullptr);
    bool ExportPdf(const QString &fileName, IReportProgress *progress = nullptr);
    // One PDF per header of the list, from its first, into the folder (made
    // when missing), each a report of that header alone, named by
    // HeaderFileName. The files are written aside in the folder and take
    // their names only once every one is complete: a cancelled or failed run
    // leaves the folder as it was. The names written go to written.
    bool ExportPdfPerHeader(const QString &folder, IReportProgress *progress = nullptr, QStringList *written = nullptr);

    // "<company>_<employee>_<contract>.pdf". A character that cannot stand in
    // a file name or could mislead a reader of one (a path separator, a
    // control or formatting character, one of \ / : * ? " < > |) and the %
    // sign are written as % and their UTF-8 bytes in hexadecimal, so that
    // different contracts never share a name and the text can be read back.
    // Half a surrogate pair, which no file name can hold, counts as the
    // replacement character.
    static QString HeaderFileName(int company, const QVariant &employee, const QString &contract);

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
    // The same, as PDF/A-1b when asked for.
    static PdfSettings PdfExport(bool pdfA);

    // The template, read once from the module's resource.
    const ReportTemplate &Template();
    // The template with the totals band under each header and the closing
    // page of exceptions.
    const ReportTemplate &TotalsTemplate();
    // What the last run with totals found, for its closing page.
    const TReportExceptions &Exceptions() const { return m_exceptions; }
    // The datasets under the names the template binds to, header list first.
    std::vector<IReportDataset *> DataSets() const;
    ReportVariableHandler VariableHandler() const;

    // A run's reads in one state of the data, for as long as it lives:
    // Prepare, Print and ExportPdf hold one while they read.
    std::unique_ptr<SReadSnapshot> ReadSnapshot() const;

private:
    // Sets the lists' guard and totals for a run with or without totals, and
    // forgets what an earlier run found.
    void armLists();
    // The header dataset given stands in for the header list.
    std::unique_ptr<ReportEngine> newEngine(IReportProgress *progress, IReportDataset *header = nullptr);

    TDtmNmPrdef *m_dtm;
    std::optional<ReportTemplate> m_template;
    std::optional<ReportTemplate> m_totalsTemplate;
    bool m_totals = false;
    bool m_pdfA = false;
    TReportExceptions m_exceptions;
    SNoveltyTotals m_noveltyTotals;
    SHeaderReportAdapter m_qryNmPrdef;
    SDataSetReportAdapter m_qryGnEmpre;
    SDataSetReportAdapter m_novelties;
    SDataSetReportAdapter m_periods;
    std::unique_ptr<QPrinter> m_printer;
    bool m_showPrintDialog = true;
};
