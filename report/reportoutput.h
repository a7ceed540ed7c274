#pragma once

#include "reportrenderer.h"
#include "reportsink.h"

#include <QDateTime>
#include <QPainter>
#include <QSaveFile>
#include <QString>

#include <memory>

class QPdfWriter;
class QPrinter;

// The name this engine signs its PDF files with.
QString reportEngineName();

// What a PDF export carries. Qt's writer stores pictures either as JPEG at its
// own fixed quality (94) or losslessly; a quality above 94 is honoured by
// storing them losslessly. Files are never encrypted, so printing, changing,
// copying and annotating are all allowed; they carry no outline, and PDF/A
// only when asked for: PDF/A-1b, fonts embedded, an sRGB output intent, and
// XMP metadata declaring part 1, conformance B, that repeats the document
// information (title, author, subject, creator, producer, creation date).
struct PdfSettings
{
    QString title;  // empty: the report's title
    QString author = reportEngineName();
    QString subject = reportEngineName() + QStringLiteral(" PDF export");
    QString creator = reportEngineName();
    int imageQuality = 95;
    bool pdfA = false;
};

// Draws each page into a PDF file as it arrives and forgets it. The file is
// written under a temporary name and takes its own name only on commit();
// a sink destroyed without commit() leaves no file behind.
class PdfFileSink : public IPageSink
{
public:
    PdfFileSink(const QString &fileName, const PdfSettings &settings);
    ~PdfFileSink() override;

    void addPage(ReportPage &&page) override { addPage(static_cast<const ReportPage &>(page)); }
    void addPage(const ReportPage &page);
    // Raises Exception when the file cannot be completed.
    void commit();

private:
    class TailDevice;

    QString m_fileName;
    PdfSettings m_settings;
    // One creation time and producer for the document information and the
    // XMP metadata, which a PDF/A file must keep equal.
    QDateTime m_created;
    QString m_producer;
    QSaveFile m_file;
    std::unique_ptr<TailDevice> m_tail;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    ReportRenderer m_renderer;
    bool m_done = false;
};

// Draws each page on the printer as it arrives, scaled down when the sheet is
// smaller than the page.
class PrinterSink : public IPageSink
{
public:
    explicit PrinterSink(QPrinter &printer);
    ~PrinterSink() override;

    void addPage(ReportPage &&page) override { addPage(static_cast<const ReportPage &>(page)); }
    void addPage(const ReportPage &page);
    void finish();
    // Stops the job; whatever the printer already took cannot be taken back.
    void abort();

private:
    QPrinter &m_printer;
    QPainter m_painter;
    ReportRenderer m_renderer;
    bool m_started = false;
};
