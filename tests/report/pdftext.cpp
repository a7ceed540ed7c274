/*
 * Runs poppler's command-line tools on a PDF and turns what they print into pages, words,
 * properties and image counts. Each of these queries starts its own process through run(), which
 * gives an empty string on failure, so a failed tool reads as no pages, no words, no value or zero
 * images. Checking available() first tells a missing tool from an empty result.
 */
#include "pdftext.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace PdfText {

namespace {

QString run(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    // A tool that cannot start, takes over 60 seconds, crashes or exits with an error gives no
    // partial output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString unescape(QString s)
{
    // The ampersand goes last: done first, "&amp;lt;" would become "&lt;" and then "<" instead of
    // the literal "&lt;".
    return s.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&apos;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
}

}  // namespace

bool available()
{
    for (const QString &tool : {u"pdftotext"_s, u"pdfinfo"_s, u"pdfimages"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    }
    return true;
}

QStringList pages(const QString &pdf)
{
    QStringList out = run(u"pdftotext"_s, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s}).split(u'\f');
    // The tool ends each page with a form feed, so splitting leaves an empty piece after the last
    // one. Just one piece is dropped, so a blank last page still counts.
    if (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    return out;
}

QList<Word> words(const QString &pdf)
{
    const QString html = run(u"pdftotext"_s, {u"-bbox"_s, u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    // Page tags and words are matched by one pattern to keep their order in the output; a word
    // belongs to the last page tag before it.
    static const QRegularExpression token(
        u"<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"_s);
    QList<Word> out;
    int page = -1;
    // Points to millimetres: 72 points make 25.4 mm.
    const qreal mm = 25.4 / 72;
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(u"<page")) {
            ++page;
            continue;
        }
        const qreal x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const qreal x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        out << Word{page, unescape(m.captured(5)), QRectF(QPointF(x0 * mm, y0 * mm), QPointF(x1 * mm, y1 * mm))};
    }
    return out;
}

QList<Word> find(const QList<Word> &words, const QString &text)
{
    QList<Word> out;
    for (const Word &w : words) {
        if (w.text == text)
            out << w;
    }
    return out;
}

QString info(const QString &pdf, const QString &key)
{
    const QStringList lines = run(u"pdfinfo"_s, {pdf}).split(u'\n');
    for (const QString &line : lines) {
        // The colon is part of the match, so "Page" does not find the line "Pages:".
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

int imageObjects(const QString &pdf)
{
    // Two header lines, then one line per image shown; column 11 names the
    // image object, the same on every page that shows it.
    QStringList lines = run(u"pdfimages"_s, {u"-list"_s, pdf}).split(u'\n', Qt::SkipEmptyParts);
    QSet<QString> objects;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList columns = lines[i].split(u' ', Qt::SkipEmptyParts);
        if (columns.size() > 10)
            objects.insert(columns[10]);
    }
    return int(objects.size());
}

}  // namespace PdfText
