// What reaches a PDF file or a printer, read back with poppler's tools.
#include "layoutfixture.h"
#include "pdftext.h"
#include "projectionfixture.h"
#include "reportoutput.h"
#include "reportprogress.h"
#include "testsupport.h"

#include "core/exceptions.h"

#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using CnmTest::raisedMessage;

namespace {

// Tolerance in mm for each measured edge against its expected place; a difference of exactly this
// much still passes.
constexpr qreal HalfMm = 0.5;

// Records what the engine reports and asks it to stop by returning false as soon as the reported
// row reaches the limit. With a limit of 2, row 1 gives 1 < 2 and goes on, row 2 gives 2 < 2 and
// cancels, so calls ends as 1, 2.
class CancelAfter : public IReportProgress
{
public:
    explicit CancelAfter(int rows) : m_rows(rows) {}
    void started(int total) override { this->total = total; }
    bool progressed(int done, int) override
    {
        calls << done;
        return done < m_rows;
    }
    void finished() override { ++finishedCount; }

    // Negative until started() overwrites it, so a run that never calls started() can't be taken
    // for one that announced zero rows.
    int total = -2;
    QList<int> calls;
    int finishedCount = 0;

private:
    int m_rows;
};

// Rows are numbered from 1: masters(2) holds Fila1 and Fila2, the words the position test looks
// for in the PDF.
MemoryDataset masters(int n)
{
    MemoryDataset m(u"M"_s, {u"NAME"_s});
    for (int i = 0; i < n; ++i)
        m.addRow({u"Fila%1"_s.arg(i + 1)});
    return m;
}

// Hidden files are listed too, so a temporary file left behind under a dot name would show up in
// the comparison.
QStringList fileNames(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. The
// tests build their own datasets and engines and share only m_dir, so they don't depend on running
// in order.
class TstOutput : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before every test function and data row, so without the tools each test is
    // reported as skipped instead of failed.
    void init()
    {
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());
    }

    void pdfTextAndPositions_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("page");
        QTest::addColumn<qreal>("x");  // of the left edge, or of the right one when right
        QTest::addColumn<bool>("right");
        QTest::addColumn<qreal>("top");
        // The template's boxes plus the text padding: 0.5 mm across, 0.25 down.
        QTest::newRow("page header") << u"Cabecera"_s << 0 << 12.5 << false << 6.25;
        // The width of the text depends on the font, so only the edge it is aligned to can be
        // predicted. Here the padding is taken off the right side: a box ending at 80 mm puts the
        // text's right edge at 79.5.
        QTest::newRow("right-aligned master row") << u"Fila1"_s << 0 << 79.5 << true << 17.25;
        QTest::newRow("second page's header") << u"Cabecera"_s << 1 << 12.5 << false << 6.25;
        QTest::newRow("master row at the top of page 2") << u"Fila2"_s << 1 << 79.5 << true << 17.25;
        QTest::newRow("footer on the bottom margin") << u"Pie"_s << 1 << 10.5 << false << 90.25;
    }
    void pdfTextAndPositions()
    {
        QFETCH(QString, word);
        QFETCH(int, page);
        QFETCH(qreal, x);
        QFETCH(bool, right);
        QFETCH(qreal, top);
        MemoryDataset m = masters(2);
        // With startNewPage each master row opens a page, so the two rows give the two pages that
        // the data rows refer to.
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate(u", \"startNewPage\": true"_s)));
        engine.addDataset(&m);
        const QString pdf = m_dir.filePath(u"small.pdf"_s);
        QVERIFY(engine.exportPdf(pdf));

        const QStringList pages = PdfText::pages(pdf);
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(u"Cabecera 1"_s) && pages[0].contains(u"Pie 1"_s));
        QVERIFY(pages[1].contains(u"Cabecera 2"_s) && pages[1].contains(u"Total 2"_s));

        QList<PdfText::Word> found;
        // Header and footer words occur on both pages, so the matches are narrowed to the page
        // under test, counted from 0.
        for (const PdfText::Word &w : PdfText::find(PdfText::words(pdf), word)) {
            if (w.page == page)
                found << w;
        }
        // Exactly one match: a word drawn twice fails here, and a missing one returns before
        // found[0] is read.
        QCOMPARE(found.size(), 1);
        const QRectF box = found[0].mm;
        const qreal edge = right ? box.right() : box.left();
        QVERIFY2(qAbs(edge - x) <= HalfMm, qPrintable(u"x %1, expected %2"_s.arg(edge).arg(x)));
        QVERIFY2(qAbs(box.top() - top) <= HalfMm, qPrintable(u"top %1, expected %2"_s.arg(box.top()).arg(top)));
    }

    void documentInformation()
    {
        MemoryDataset m = masters(1);
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate()));
        engine.addDataset(&m);
        const QString pdf = m_dir.filePath(u"info.pdf"_s);
        QVERIFY(engine.exportPdf(pdf));
        // No PdfSettings are passed, so these are the values an export writes by default.
        QCOMPARE(PdfText::info(pdf, u"Title"_s), u"Prueba"_s);
        QCOMPARE(PdfText::info(pdf, u"Author"_s), reportEngineName());
        QCOMPARE(PdfText::info(pdf, u"Subject"_s), reportEngineName() + u" PDF export"_s);
        QCOMPARE(PdfText::info(pdf, u"Creator"_s), reportEngineName());
        QCOMPARE(PdfText::info(pdf, u"Encrypted"_s), u"no"_s);
        QCOMPARE(PdfText::info(pdf, u"PDF version"_s), u"1.4"_s);
        QCOMPARE(PdfText::info(pdf, u"Page size"_s), u"567 x 283 pts"_s);  // 200 x 100 mm, in whole points
    }

    // PDF/A-1b: Qt's part and conformance, fonts embedded, and XMP metadata
    // that says what the document information says, markup characters
    // included; the last trailer keeps the file's identifier, and qpdf finds
    // the file sound. A plain export declares no PDF/A.
    void pdfA()
    {
        MemoryDataset m = masters(3);
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate()));
        engine.addDataset(&m);
        PdfSettings settings;
        // The ampersand, angle brackets and quotes must be escaped in the XMP but read back
        // unchanged from both places.
        settings.title = u"Pagos & <saldos> \"2024\""_s;
        settings.pdfA = true;
        const QString pdf = m_dir.filePath(u"archive.pdf"_s);
        QVERIFY(engine.exportPdf(pdf, settings));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The XMP packet is found by searching the raw bytes for its opening and closing markers,
        // which works only while the metadata stream is stored uncompressed.
        const qsizetype begin = bytes.indexOf("<?xpacket begin"), end = bytes.indexOf("<?xpacket end");
        QVERIFY(begin >= 0 && end > begin);
        const QString xmp = QString::fromUtf8(bytes.mid(begin, end - begin));
        // Returns the text of an XMP element, stepping over one RDF container and its first rdf:li
        // when the value is wrapped in them, as in a title inside rdf:Alt. The tags must follow
        // each other without white space. A missing element gives an empty string.
        const auto element = [&](const QString &name) {
            const QRegularExpression re(u"<%1>(?:<rdf:\\w+>(?:<rdf:li[^>]*>)?)?([^<]*)<"_s.arg(name));
            const QString raw = re.match(xmp).captured(1);
            QString text = raw;
            text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
            // The ampersand is decoded last. Done first, an escaped "&amp;lt;" would become "&lt;"
            // and then wrongly "<".
            return text.replace(u"&amp;"_s, u"&"_s);
        };
        QCOMPARE(element(u"pdfaid:part"_s), u"1"_s);
        QCOMPARE(element(u"pdfaid:conformance"_s), u"B"_s);
        QCOMPARE(element(u"dc:title"_s), PdfText::info(pdf, u"Title"_s));
        // Agreeing with the document information isn't enough, since both could be wrong in the
        // same way; this ties them to the title asked for.
        QCOMPARE(element(u"dc:title"_s), settings.title);
        QCOMPARE(element(u"dc:creator"_s), PdfText::info(pdf, u"Author"_s));
        QCOMPARE(element(u"dc:description"_s), PdfText::info(pdf, u"Subject"_s));
        QCOMPARE(element(u"xmp:CreatorTool"_s), PdfText::info(pdf, u"Creator"_s));
        QCOMPARE(element(u"pdf:Producer"_s), PdfText::info(pdf, u"Producer"_s));
        // The same instant in both.
        static const QRegularExpression infoDate(u"/CreationDate \\(D:(\\d{14})(Z|[+-]\\d\\d'\\d\\d')"_s);
        // The last date in the file is the one that counts, because in a PDF changed by appending,
        // later objects replace earlier ones. Latin-1 maps each byte to one character, so the
        // binary parts do no harm to the search.
        QRegularExpressionMatch last;
        for (auto it = infoDate.globalMatch(QString::fromLatin1(bytes)); it.hasNext();)
            last = it.next();
        QVERIFY(last.hasMatch());
        const QString zone = last.captured(2);
        const int sign = zone.startsWith(u'-') ? -1 : 1;
        // Seconds east of UTC. For -03'30' the hours are at position 1 and the minutes at 4,
        // giving -(3 * 3600 + 30 * 60) = -12600.
        const int offset = zone == u"Z" ? 0 : sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
        const QDateTime written = QDateTime::fromString(last.captured(1), u"yyyyMMddHHmmss"_s);
        // The digits were parsed without a zone and so taken as local time; only the date and time
        // are kept, and joined to the offset from the file.
        const QDateTime info(written.date(), written.time(), Qt::OffsetFromUTC, offset);
        const QDateTime fromXmp = QDateTime::fromString(element(u"xmp:CreateDate"_s), Qt::ISODate);
        QVERIFY2(fromXmp.isValid(), qPrintable(element(u"xmp:CreateDate"_s)));
        QCOMPARE(fromXmp.toUTC(), info.toUTC());
        QVERIFY(bytes.mid(bytes.lastIndexOf("trailer")).contains("/ID ["));

        QProcess fonts;
        fonts.start(u"pdffonts"_s, {pdf});
        QVERIFY(fonts.waitForFinished());
        const QStringList rows = QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // pdffonts prints two heading lines before the fonts. Requiring more than two rows keeps
        // the loop from passing on a file with no fonts listed.
        QVERIFY(rows.size() > 2);
        for (qsizetype i = 2; i < rows.size(); ++i)
            QVERIFY2(rows[i].contains(u" yes "_s), qPrintable(rows[i]));

        MemoryDataset again = masters(1);
        ReportEngine plainEngine(ReportTemplate::fromJson(smallTemplate()));
        plainEngine.addDataset(&again);
        const QString plain = m_dir.filePath(u"plain.pdf"_s);
        QVERIFY(plainEngine.exportPdf(plain));
        QFile plainFile(plain);
        QVERIFY(plainFile.open(QIODevice::ReadOnly));
        const QByteArray plainBytes = plainFile.readAll();
        QVERIFY(!plainBytes.contains("pdfaid"));

        // Left to the end because QSKIP leaves the function: without qpdf, all the checks above
        // have still been made.
        if (QStandardPaths::findExecutable(u"qpdf"_s).isEmpty())
            QSKIP("qpdf is not installed");
        for (const QString &f : {pdf, plain}) {
            QProcess check;
            check.start(u"qpdf"_s, {u"--check"_s, f});
            QVERIFY(check.waitForFinished());
            // qpdf exits with a nonzero code for warnings as well as errors, so either fails the
            // test.
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
    }

    void samePagesOnEveryDevice()
    {
        // Straight to PDF, through the prepared pages, and on a printer.
        ProjectionFixture fx;
        ProjectionFixture::Header h{
            4711, u"C1"_s, u"PEREZ"_s, u"ANA"_s, u"R1"_s, u"RENUNCIA"_s, QDateTime(QDate(2024, 3, 25), QTime(0, 0)),
            {},   {}};
        // Enough rows to run past one page, which the check for at least two pages below confirms.
        for (int i = 0; i < 30; ++i)
            h.novelties << ProjectionFixture::novelty(i);
        h.periods << ProjectionFixture::period(0);
        fx.addHeader(h);
        ReportEngine engine(ReportTemplate::load(u":/report/frxEstandar.json"_s));
        fx.bind(engine);
        // Fixed, because the three outputs are made one after another and a print time that moved
        // on could make their texts differ.
        engine.setPrintDateTime(QDateTime(QDate(2024, 4, 1), QTime(10, 30)));

        const QString direct = m_dir.filePath(u"direct.pdf"_s);
        QVERIFY(engine.exportPdf(direct));
        const auto prepared = engine.prepare();
        QVERIFY(prepared);
        const QString viaPreview = m_dir.filePath(u"prepared.pdf"_s);
        prepared->exportPdf(viaPreview);
        QPrinter printer(QPrinter::HighResolution);
        // A printer in PDF format writes to the named file, so no real printer is needed.
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString printed = m_dir.filePath(u"printed.pdf"_s);
        printer.setOutputFileName(printed);
        QVERIFY(engine.print(printer));

        const QStringList pages = PdfText::pages(direct);
        QCOMPARE(pages.size(), int(prepared->pages.size()));
        QVERIFY(pages.size() >= 2);
        QCOMPARE(PdfText::pages(viaPreview), pages);
        QCOMPARE(PdfText::pages(printed), pages);
        // 8.5 x 11 inches at 72 points each. The test itself sets no page size on the printer.
        QCOMPARE(PdfText::info(printed, u"Page size"_s), u"612 x 792 pts (letter)"_s);
    }

    // Cancelling is a normal outcome: exportPdf() returns false and prepare() returns null,
    // without an exception. finished() is still called once per run.
    void cancelledLeavesNothing()
    {
        MemoryDataset m = masters(5);
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate(u", \"startNewPage\": true"_s)));
        engine.addDataset(&m);
        CancelAfter progress(2);
        engine.setProgress(&progress);
        // A folder of its own, since files from other tests in m_dir would spoil the listing.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"cancelled.pdf"_s);
        QVERIFY(!engine.exportPdf(pdf));
        QCOMPARE(progress.total, 5);
        // No row is reported after the one that returned false.
        QCOMPARE(progress.calls, (QList<int>{1, 2}));
        QCOMPARE(progress.finishedCount, 1);
        QCOMPARE(fileNames(dir), QStringList());
        // The same progress object cancels again, as its limit is compared with the row number
        // passed in and not with the calls collected so far.
        QVERIFY(!engine.prepare());
        QCOMPARE(progress.finishedCount, 2);
    }

    void errorLeavesNothing()
    {
        // A rule failing on the third row: the report stops, the error goes
        // on, and an older file of the same name is left as it was.
        MemoryDataset m = masters(5);
        m.onMasterRow = [](MemoryDataset &ds) {
            // Rows count from 0 here, so 2 is the third of five and the export is already under
            // way when the rule throws.
            if (ds.currentRow() == 2)
                throw Exception(u"Concepto No existe"_s);
        };
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate(u", \"startNewPage\": true"_s)));
        engine.addDataset(&m);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"report.pdf"_s);
        {
            // The inner scope closes the file, so its contents are on disk and no handle is open
            // when the export starts.
            QFile old(pdf);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        QCOMPARE(raisedMessage([&] { engine.exportPdf(pdf); }), u"Concepto No existe"_s);
        // Only the older file may be there; a partly written temporary beside it would fail this.
        QCOMPARE(fileNames(dir), QStringList{u"report.pdf"_s});
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old contents"));
        QVERIFY_THROWS_EXCEPTION(Exception, engine.prepare());
    }

    void unwritableFileIsAnError()
    {
        MemoryDataset m = masters(1);
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate()));
        engine.addDataset(&m);
        // A file that can't be written throws, which lets callers tell it from a cancelled export
        // returning false.
        QVERIFY_THROWS_EXCEPTION(Exception, engine.exportPdf(m_dir.filePath(u"no/such/folder/x.pdf"_s)));
    }

    void pictureStoredOnce_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << QByteArray("PNG");
        QTest::newRow("BMP") << QByteArray("BMP");
    }
    void pictureStoredOnce()
    {
        QFETCH(QByteArray, format);
        ProjectionFixture fx;
        fx.company.setRows({{u"EMPRESA"_s, 1.0, ProjectionFixture::logo(format.constData()), 1}});
        // Headers with no date, novelties or periods, each taking one page, which the page count
        // below confirms.
        for (int i = 0; i < 3; ++i)
            fx.addHeader({double(i + 1), u"C"_s, u"A"_s, u"B"_s, u"R"_s, u"M"_s, QDateTime(), {}, {}});
        ReportEngine engine(ReportTemplate::load(u":/report/frxEstandar.json"_s));
        fx.bind(engine);
        const QString pdf = m_dir.filePath(u"logo.pdf"_s);
        QVERIFY(engine.exportPdf(pdf));
        QCOMPARE(PdfText::info(pdf, u"Pages"_s), u"3"_s);
        // The pages must share one image object; a copy embedded for each page would give 3.
        QCOMPARE(PdfText::imageObjects(pdf), 1);
    }

private:
    // Removed with its contents when the test object is destroyed. Data rows of one test write to
    // the same name in it, each replacing the file before.
    QTemporaryDir m_dir;
};

CNM_TEST_MAIN(TstOutput)
#include "tst_output.moc"
