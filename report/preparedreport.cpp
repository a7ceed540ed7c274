/*
 * Stores a finished report in a binary stream, reads it back, sends its pages to a PDF or a
 * printer, and searches their text. save() writes a header, the table of pictures and then the
 * body with names, pages and outline; load() reads in the same order, so a change to one side
 * needs the same change on the other. Pages refer to pictures by their position in that table.
 * Read errors stay in the stream's status, which stops the loops and becomes an exception at the
 * end of load().
 */
#include "preparedreport.h"

#include "core/exceptions.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 Magic = 0x434e5250;  // "CNRP"
// load() accepts exactly this number, so raising it shuts out reports already saved. The tags
// below are stored in the files as well, so a new one goes at the end with the next number.
constexpr quint16 Version = 1;

// A text that must be clipped to its box is tagged apart, so reports
// written before the flag existed read unchanged.
enum Tag : quint8 { TagFill = 1, TagLine, TagText, TagImage, TagClippedText };

QDataStream &operator<<(QDataStream &s, const FontStyle &f)
{
    return s << f.family << f.size << f.bold << f.italic;
}

QDataStream &operator>>(QDataStream &s, FontStyle &f)
{
    return s >> f.family >> f.size >> f.bold >> f.italic;
}

// Pictures are stored once however many pages show them.
struct ImageTable
{
    QHash<qint64, qint32> index;
    QList<QImage> images;

    // cacheKey() is shared by copies of one QImage, not by equal pixels: adding A, B and a copy of
    // A gives 0, 1, 0, while the same picture decoded twice takes two places.
    qint32 add(const QImage &image)
    {
        const auto it = index.constFind(image.cacheKey());
        if (it != index.constEnd())
            return *it;
        images << image;
        index.insert(image.cacheKey(), qint32(images.size() - 1));
        return qint32(images.size() - 1);
    }
};

void writePage(QDataStream &s, const ReportPage &page, ImageTable &images)
{
    // The count covers each item, so an item kind without a branch below would be counted but not
    // written, and the reader would lose its place.
    s << page.size << quint32(page.items.size());
    for (const PageItem &item : page.items) {
        if (const auto *f = std::get_if<PageFill>(&item)) {
            s << quint8(TagFill) << f->rect << f->color;
        } else if (const auto *l = std::get_if<PageLine>(&item)) {
            s << quint8(TagLine) << l->line << l->width << l->color;
        } else if (const auto *t = std::get_if<PageText>(&item)) {
            s << quint8(t->clip ? TagClippedText : TagText) << t->bounds << t->font << t->color
              << quint32(t->lines.size());
            for (const PageTextLine &line : t->lines)
                s << line.baseline << line.text;
        } else if (const auto *i = std::get_if<PageImage>(&item)) {
            s << quint8(TagImage) << i->rect << images.add(i->image);
        }
    }
}

void readPage(QDataStream &s, ReportPage &page, const QList<QImage> &images)
{
    quint32 count = 0;
    s >> page.size >> count;
    // The count comes from the file and may be damaged; the status check ends the loop after the
    // first failed read instead of running to the count.
    for (quint32 n = 0; n < count && s.status() == QDataStream::Ok; ++n) {
        quint8 tag = 0;
        s >> tag;
        switch (tag) {
        case TagFill: {
            PageFill f;
            s >> f.rect >> f.color;
            page.items.emplace_back(std::move(f));
            break;
        }
        case TagLine: {
            PageLine l;
            s >> l.line >> l.width >> l.color;
            page.items.emplace_back(std::move(l));
            break;
        }
        case TagText:
        case TagClippedText: {
            PageText t;
            t.clip = tag == TagClippedText;
            quint32 lines = 0;
            s >> t.bounds >> t.font >> t.color >> lines;
            for (quint32 i = 0; i < lines && s.status() == QDataStream::Ok; ++i) {
                PageTextLine line;
                s >> line.baseline >> line.text;
                t.lines.push_back(std::move(line));
            }
            page.items.emplace_back(std::move(t));
            break;
        }
        case TagImage: {
            PageImage i;
            qint32 index = -1;
            s >> i.rect >> index;
            // With two pictures, 0 and 1 are valid. The break leaves only the switch; the bad
            // status is what ends the loop.
            if (index < 0 || index >= images.size()) {
                s.setStatus(QDataStream::ReadCorruptData);
                break;
            }
            i.image = images.at(index);
            page.items.emplace_back(std::move(i));
            break;
        }
        default:
            // An unknown tag cannot be skipped, because nothing in the stream tells how long its
            // fields are. A tag that could not be read is 0 and lands here too.
            s.setStatus(QDataStream::ReadCorruptData);
            break;
        }
    }
}

}  // namespace

void PreparedReport::save(QIODevice &device) const
{
    // Pages first into a buffer: the picture table they build goes before them.
    ImageTable images;
    QByteArray body;
    {
        QDataStream s(&body, QIODevice::WriteOnly);
        // Fixed, and the same in load(), so the encoding of Qt types does not shift with the Qt
        // version in use.
        s.setVersion(QDataStream::Qt_6_4);
        s << name << title << quint32(pages.size());
        for (const ReportPage &page : pages)
            writePage(s, page, images);
        s << quint32(outline.size());
        for (const OutlineEntry &e : outline)
            s << e.text << qint32(e.page) << e.top;
    }
    QDataStream s(&device);
    s.setVersion(QDataStream::Qt_6_4);
    s << Magic << Version << quint32(images.images.size());
    for (const QImage &image : std::as_const(images.images)) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        s << png;
    }
    // Raw, because operator<< would put a length before the body, while load() goes straight on
    // from the pictures to the name.
    s.writeRawData(body.constData(), int(body.size()));
    if (s.status() != QDataStream::Ok)
        throw Exception(u"The prepared report could not be written"_s);
}

void PreparedReport::save(const QString &fileName) const
{
    // QSaveFile replaces the target only in commit(). If save() throws, an earlier report of that
    // name stays as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(u"Cannot write %1: %2"_s.arg(fileName, file.errorString()));
    save(file);
    if (!file.commit())
        throw Exception(u"Cannot write %1: %2"_s.arg(fileName, file.errorString()));
}

std::unique_ptr<PreparedReport> PreparedReport::load(QIODevice &device)
{
    QDataStream s(&device);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, imageCount = 0;
    quint16 version = 0;
    // A file too short for these leaves zeros, and so is refused as not being a report rather than
    // as damaged.
    s >> magic >> version;
    if (magic != Magic || version != Version)
        throw Exception(u"Not a prepared report of this engine"_s);
    s >> imageCount;
    QList<QImage> images;
    for (quint32 i = 0; i < imageCount && s.status() == QDataStream::Ok; ++i) {
        QByteArray png;
        s >> png;
        // Data that does not decode yields a null image, which still takes its place, so later
        // indexes stay right.
        images << QImage::fromData(png, "PNG");
    }
    auto report = std::make_unique<PreparedReport>();
    quint32 pageCount = 0;
    s >> report->name >> report->title >> pageCount;
    for (quint32 i = 0; i < pageCount && s.status() == QDataStream::Ok; ++i) {
        ReportPage page;
        readPage(s, page, images);
        report->pages.push_back(std::move(page));
    }
    quint32 outlineCount = 0;
    s >> outlineCount;
    for (quint32 i = 0; i < outlineCount && s.status() == QDataStream::Ok; ++i) {
        OutlineEntry e;
        qint32 page = 0;
        s >> e.text >> page >> e.top;
        e.page = page;
        report->outline.push_back(e);
    }
    if (s.status() != QDataStream::Ok)
        throw Exception(u"The prepared report is damaged"_s);
    return report;
}

std::unique_ptr<PreparedReport> PreparedReport::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(u"Cannot read %1: %2"_s.arg(fileName, file.errorString()));
    return load(file);
}

void PreparedReport::exportPdf(const QString &fileName, const PdfSettings &settings) const
{
    PdfSettings s = settings;
    if (s.title.isEmpty())
        s.title = title;
    PdfFileSink sink(fileName, s);
    for (const ReportPage &page : pages)
        sink.addPage(page);
    sink.commit();
}

void PreparedReport::print(QPrinter &printer) const
{
    PrinterSink sink(printer);
    for (const ReportPage &page : pages)
        sink.addPage(page);
    sink.finish();
}

// Finds the next text item after the given place, without going round to the start; no match, or
// an empty search text, gives a default Place. After page 2, item 5 the search goes on at page 2,
// item 6, then page 3, item 0; a negative page starts at the beginning. Two matches in one item
// count as one hit.
PreparedReport::Place PreparedReport::find(const QString &what, Place after) const
{
    if (what.isEmpty())
        return {};
    int startPage = after.page < 0 ? 0 : after.page;
    for (int p = startPage; p < int(pages.size()); ++p) {
        const auto &items = pages[p].items;
        const int first = p == after.page ? after.item + 1 : 0;
        for (int i = first; i < int(items.size()); ++i) {
            const auto *t = std::get_if<PageText>(&items[i]);
            if (!t)
                continue;
            QString text;
            // Lines are joined with a blank, so "net pay" is found where the text wraps after
            // "net". A phrase split over two items is not.
            for (const PageTextLine &l : t->lines)
                text += (text.isEmpty() ? QString() : u" "_s) + l.text;
            if (text.contains(what, Qt::CaseInsensitive))
                return {p, i};
        }
    }
    return {};
}
