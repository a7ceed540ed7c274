/*
 * Sends laid-out report pages to a PDF file or to a printer, with m_renderer painting the page in
 * both cases. PdfFileSink has QPdfWriter write through a TailDevice into m_file; commit() then
 * reads the end of that output back and appends an update with the document information. The first
 * addPage() starts the document. After the last page a caller has to call commit() for the PDF or
 * finish() for the printer, because a sink destroyed before that drops its output.
 */
#include "reportoutput.h"

#include "core/exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString reportEngineName()
{
    return u"CNmPrdef report engine"_s;
}

// Passes the PDF through to the file and keeps its last bytes, where the
// writer puts the trailer that the document information update refers to.
class PdfFileSink::TailDevice : public QIODevice
{
public:
    explicit TailDevice(QIODevice *target) : m_target(target) { open(QIODevice::WriteOnly); }

    // Bytes go through in one direction without seeking, so the count in m_written is also the
    // offset in the file.
    bool isSequential() const override { return true; }
    qint64 written() const { return m_written; }
    const QByteArray &tail() const { return m_tail; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // The target may take fewer bytes than offered or fail with -1. Counting what it accepted
        // keeps m_written equal to the file's length, on which the offsets in commit() depend.
        const qint64 n = m_target->write(data, size);
        if (n > 0) {
            m_written += n;
            m_tail.append(data, n);
            // Trimming waits until 8192 bytes are passed, so that small writes do not move the
            // buffer each time. The 2048 bytes kept cover the 1024 that commit() looks at.
            if (m_tail.size() > 8192)
                m_tail.remove(0, m_tail.size() - 2048);
        }
        return n;
    }

private:
    QIODevice *m_target;
    QByteArray m_tail;
    qint64 m_written = 0;
};

namespace {

// Hex needs no escaping of parentheses or backslashes and holds text in any script: "A" becomes
// <FEFF0041>, and an empty string <FEFF>.
QByteArray pdfString(const QString &s)
{
    // UTF-16BE with its byte order mark, written in hex.
    QByteArray utf16 = "\xfe\xff";
    for (QChar c : s) {
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xff));
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QByteArray pdfDate(const QDateTime &t)
{
    // The offset is in seconds and the digits written are the local time it belongs to. 19800
    // seconds are 330 minutes, written as +05'30'; -10800 gives -03'00'.
    const int offset = t.offsetFromUtc();
    QByteArray zone = "Z";
    if (offset != 0) {
        const int minutes = std::abs(offset) / 60;
        zone = QByteArray(offset < 0 ? "-" : "+") + QByteArray::number(minutes / 60).rightJustified(2, '0') + '\''
               + QByteArray::number(minutes % 60).rightJustified(2, '0') + '\'';
    }
    return "(D:" + t.toString(u"yyyyMMddHHmmss"_s).toLatin1() + zone + ')';
}

// The document information has no finer time than seconds.
QDateTime wholeSeconds(QDateTime t)
{
    const QTime time = t.time();
    t.setTime(QTime(time.hour(), time.minute(), time.second()));
    return t;
}

// Text for XML: markup characters escaped, and the control characters XML
// cannot hold at all left out.
QString xmlText(const QString &s)
{
    QString clean;
    clean.reserve(s.size());
    for (QChar c : s) {
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r')
            clean.append(c);
    }
    return clean.toHtmlEscaped();
}

// The XMP packet of a PDF/A-1b file: the document information again, in the
// schemas PDF/A maps each entry to, and the part and conformance.
QByteArray pdfaMetadata(const PdfSettings &s, const QDateTime &created, const QString &producer)
{
    // Qt's ISO text leaves the offset out for a plain local time. Converting to a fixed offset of
    // the same size keeps the clock time and makes the offset appear, as it does in pdfDate().
    const QString when = created.toOffsetFromUtc(created.offsetFromUtc()).toString(Qt::ISODate);
    // The values are filled in by a single arg() call, so a "%2" inside a title stays as it is and
    // is not taken for a place marker.
    const QString xmp = uR"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">
   <dc:format>application/pdf</dc:format>
   <dc:title><rdf:Alt><rdf:li xml:lang="x-default">%1</rdf:li></rdf:Alt></dc:title>
   <dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>
   <dc:description><rdf:Alt><rdf:li xml:lang="x-default">%3</rdf:li></rdf:Alt></dc:description>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">
   <xmp:CreatorTool>%4</xmp:CreatorTool>
   <xmp:CreateDate>%5</xmp:CreateDate>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
   <pdf:Producer>%6</pdf:Producer>
  </rdf:Description>
  <rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">
   <pdfaid:part>1</pdfaid:part>
   <pdfaid:conformance>B</pdfaid:conformance>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)"_s.arg(xmlText(s.title), xmlText(s.author), xmlText(s.subject), xmlText(s.creator), when,
                            xmlText(producer));
    return xmp.toUtf8();
}

}  // namespace

// The file is opened before the tail device is built on it and the writer on that, as each writes
// into the one before. The creation time is fixed here once, so that the XMP packet and the
// information written by commit() carry the same second.
PdfFileSink::PdfFileSink(const QString &fileName, const PdfSettings &settings)
    : m_fileName(fileName),
      m_settings(settings),
      m_created(wholeSeconds(QDateTime::currentDateTime())),
      m_producer(u"Qt "_s + QString::fromLatin1(qVersion())),
      m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw Exception(u"Cannot write %1: %2"_s.arg(fileName, m_file.errorString()));
    m_tail = std::make_unique<TailDevice>(&m_file);
    m_writer = std::make_unique<QPdfWriter>(m_tail.get());
    m_writer->setResolution(1200);
    m_writer->setTitle(settings.title);
    m_writer->setCreator(settings.creator);
    m_writer->setPdfVersion(settings.pdfA ? QPagedPaintDevice::PdfVersion_A1b : QPagedPaintDevice::PdfVersion_1_4);
    // Qt's own packet knows neither the author nor the subject, and dates the
    // file when the writer starts: PDF/A gets one that matches the document
    // information written at the end.
    if (settings.pdfA)
        m_writer->setDocumentXmpMetadata(pdfaMetadata(settings, m_created, m_producer));
}

// Without a completed commit(), including one that threw, the output is cancelled. The painter
// ends first because ending it still writes through the writer into the file.
PdfFileSink::~PdfFileSink()
{
    if (m_done)
        return;
    if (m_painter.isActive())
        m_painter.end();
    m_file.cancelWriting();
}

void PdfFileSink::addPage(const ReportPage &page)
{
    // Pages are kept upright; a wide page is a landscape sheet.
    const bool landscape = page.size.width() > page.size.height();
    const QSizeF portrait = landscape ? page.size.transposed() : page.size;
    const QPageLayout layout(QPageSize(portrait, QPageSize::Millimeter),
                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
    // Starting the painter opens the first page, so its layout has to be set before begin(). Later
    // pages set their layout before newPage(), which then applies it to the new page and not to
    // the one just finished.
    if (!m_painter.isActive()) {
        m_writer->setPageLayout(layout);
        if (!m_painter.begin(m_writer.get()))
            throw Exception(u"Cannot write %1"_s.arg(m_fileName));
        // Set after begin(), which resets the painter's settings.
        if (m_settings.imageQuality > 94)
            m_painter.setRenderHint(QPainter::LosslessImageRendering);
    } else {
        if (!m_writer->pageLayout().isEquivalentTo(layout))
            m_writer->setPageLayout(layout);
        m_writer->newPage();
    }
    m_renderer.paint(m_painter, page);
}

void PdfFileSink::commit()
{
    // A report without pages still gets one blank page of the writer's current size, since a
    // painter that never began would have produced no PDF to complete.
    if (!m_painter.isActive())
        addPage(ReportPage{m_writer->pageLayout().fullRect(QPageLayout::Millimeter).size(), {}});
    // Ending the painter makes the writer put out its cross-reference table and trailer; until
    // then the tail does not hold them.
    m_painter.end();

    // Qt's writer has no author or subject: an incremental update replaces its
    // document information with one that names them.
    const QByteArray &tail = m_tail->tail();
    static const QRegularExpression startXref(u"startxref\\s+(\\d+)\\s+%%EOF\\s*$"_s);
    static const QRegularExpression trailerKeys(u"/(Size|Info|Root)\\s+(\\d+)"_s);
    static const QRegularExpression trailerId(u"/ID\\s*(\\[[^\\]]*\\])"_s);
    // Latin-1 maps each byte to one character, so binary data ahead of the trailer cannot upset
    // the search. The keys are looked for from the last "trailer" on, which keeps entries of
    // earlier objects out.
    const QString tailText = QString::fromLatin1(tail.right(1024));
    const auto xref = startXref.match(tailText);
    const qsizetype trailerAt = tailText.lastIndexOf(u"trailer"_s);
    if (!xref.hasMatch() || trailerAt < 0)
        throw Exception(u"Cannot complete %1: unexpected PDF trailer"_s.arg(m_fileName));
    QHash<QString, QByteArray> keys;
    for (auto it = trailerKeys.globalMatch(tailText, trailerAt); it.hasNext();) {
        const auto m = it.next();
        keys.insert(m.captured(1), m.captured(2).toLatin1());
    }
    if (!keys.contains(u"Size"_s) || !keys.contains(u"Info"_s) || !keys.contains(u"Root"_s))
        throw Exception(u"Cannot complete %1: unexpected PDF trailer"_s.arg(m_fileName));

    // The update goes straight to m_file, past the tail device, so the bytes counted so far are
    // the offset at which it begins.
    const qint64 infoAt = m_tail->written();
    const QByteArray info = keys.value(u"Info"_s);
    QByteArray update;
    // The information object is written again under its existing number; the newer cross-reference
    // entry makes readers use this copy.
    update += info + " 0 obj\n<<\n";
    update += "/Title " + pdfString(m_settings.title) + '\n';
    update += "/Author " + pdfString(m_settings.author) + '\n';
    update += "/Subject " + pdfString(m_settings.subject) + '\n';
    update += "/Creator " + pdfString(m_settings.creator) + '\n';
    update += "/Producer " + pdfString(m_producer) + '\n';
    update += "/CreationDate " + pdfDate(m_created) + '\n';
    update += ">>\nendobj\n";
    // Taken before the table is appended: an update that starts at 50000 and holds 400 bytes so
    // far puts the table at 50400.
    const qint64 xrefAt = infoAt + update.size();
    // A cross-reference entry has to be exactly 20 bytes: a ten-digit offset, a five-digit
    // generation, the letter and a two-character line end, hence the blank before the newline.
    update += "xref\n" + info + " 1\n" + QByteArray::number(infoAt).rightJustified(10, '0') + " 00000 n \n";
    // /Size stays the same because no object number is added. /Prev holds the offset of the
    // writer's own table, through which readers find the remaining objects.
    update += "trailer\n<<\n/Size " + keys.value(u"Size"_s) + "\n/Info " + info + " 0 R\n/Root " + keys.value(u"Root"_s)
              + " 0 R\n/Prev " + xref.captured(1).toLatin1() + '\n';
    // The file's identifier goes on into the last trailer, where readers and
    // PDF/A look for it.
    const auto id = trailerId.match(tailText, trailerAt);
    if (id.hasMatch())
        update += "/ID " + id.captured(1).toLatin1() + '\n';
    update += ">>\nstartxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    // The file is committed only after the whole update was accepted. m_done follows success, so a
    // failure leaves the destructor to cancel.
    if (m_file.write(update) != update.size() || !m_file.commit())
        throw Exception(u"Cannot write %1: %2"_s.arg(m_fileName, m_file.errorString()));
    m_done = true;
}

PrinterSink::PrinterSink(QPrinter &printer) : m_printer(printer) {}

PrinterSink::~PrinterSink()
{
    if (m_painter.isActive())
        abort();
}

void PrinterSink::addPage(const ReportPage &page)
{
    if (!m_started) {
        // Full page puts the origin at the corner of the paper instead of the printable area, and
        // has to be set before painting begins.
        m_printer.setFullPage(true);
        if (!m_painter.begin(&m_printer))
            throw Exception(QCoreApplication::translate("CNmPrdef", "The printer %1 cannot be opened")
                                .arg(m_printer.printerName()));
        m_started = true;
    } else if (!m_printer.newPage()) {
        throw Exception(u"The printer %1 refused a new page"_s.arg(m_printer.printerName()));
    }
    const QSizeF paper = m_printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    // Pages are shrunk to fit but not enlarged: 210 x 297 on paper of 216 x 279 gives the smallest
    // of 1, 1.03 and 0.94, so 0.94 for both directions.
    const qreal scale = std::min({1.0, paper.width() / page.size.width(), paper.height() / page.size.height()});
    // Without save() and restore() the scales of successive pages would multiply.
    m_painter.save();
    m_painter.scale(scale, scale);
    m_renderer.paint(m_painter, page);
    m_painter.restore();
}

void PrinterSink::finish()
{
    if (m_painter.isActive())
        m_painter.end();
}

void PrinterSink::abort()
{
    if (m_painter.isActive()) {
        // The job is aborted before the painter ends, because end() alone would complete it and
        // let the pages print.
        m_printer.abort();
        m_painter.end();
    }
}
