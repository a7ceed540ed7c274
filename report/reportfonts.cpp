/*
 * Turns a font style into a QFont and measures text set in it, in millimetres, breaking it into
 * lines where asked. metrics(), width() and lines() get their font metrics through entry(), which
 * builds one Entry per distinct style on first use and keeps it, so a style is measured the same
 * way throughout. Those metrics are bound to a one-pixel image whose resolution comes from
 * ReferenceDpi, as does the factor that converts pixels back to millimetres.
 */
#include "reportfonts.h"

#include <QFontDatabase>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Text is measured as if for a 1200 dpi device, the PDF writer's resolution.
constexpr int ReferenceDpi = 1200;
constexpr qreal MmPerPixel = 25.4 / ReferenceDpi;

}  // namespace

namespace ReportFonts {

// A family other than Arial is passed on unchanged even when it is not installed, which leaves the
// substitute to Qt. The cache is keyed by the name as spelled and lasts as long as the process.
QString resolvedFamily(const QString &family)
{
    static QHash<QString, QString> cache;
    const auto it = cache.constFind(family);
    if (it != cache.constEnd())
        return *it;
    QString resolved = family;
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)
        && family.compare(u"Arial"_s, Qt::CaseInsensitive) == 0)
        resolved = u"Liberation Sans"_s;
    cache.insert(family, resolved);
    return resolved;
}

QFont font(const FontStyle &style)
{
    QFont f(resolvedFamily(style.family));
    f.setPointSizeF(style.size);
    f.setBold(style.bold);
    f.setItalic(style.italic);
    // Unhinted outlines keep the advances proportional to the size, so the
    // widths measured for the layout hold on every device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

}  // namespace ReportFonts

struct TextMeasure::Entry
{
    Entry(const FontStyle &s, const QImage &device) : style(s), fm(ReportFonts::font(s), &device)
    {
        m.ascent = fm.ascent() * MmPerPixel;
        m.lineSpacing = fm.lineSpacing() * MmPerPixel;
        m.space = fm.horizontalAdvance(u' ') * MmPerPixel;
    }
    FontStyle style;
    QFontMetricsF fm;
    Metrics m;
};

TextMeasure::TextMeasure() : m_reference(1, 1, QImage::Format_RGB32)
{
    // QImage holds its resolution in whole dots per metre: 1200 / 0.0254 is 47244.09, rounded to
    // 47244.
    const int dotsPerMeter = qRound(ReferenceDpi / 0.0254);
    m_reference.setDotsPerMeterX(dotsPerMeter);
    m_reference.setDotsPerMeterY(dotsPerMeter);
}

// Defined here because the header only declares Entry, and unique_ptr needs the complete type to
// delete one.
TextMeasure::~TextMeasure() = default;

TextMeasure::Entry &TextMeasure::entry(const FontStyle &style)
{
    for (const auto &e : m_entries) {
        if (e->style == style)
            return *e;
    }
    // Entries are held by pointer, so a reference handed out earlier stays valid when the vector
    // grows.
    m_entries.push_back(std::make_unique<Entry>(style, m_reference));
    return *m_entries.back();
}

const TextMeasure::Metrics &TextMeasure::metrics(const FontStyle &style)
{
    return entry(style).m;
}

qreal TextMeasure::width(const FontStyle &style, const QString &text)
{
    return entry(style).fm.horizontalAdvance(text) * MmPerPixel;
}

std::vector<QString> TextMeasure::lines(const FontStyle &style, const QString &text, qreal width, bool wrap,
                                        qreal allowance)
{
    std::vector<QString> out;
    if (text.isEmpty())
        return out;
    Entry &e = entry(style);
    const auto measure = [&](const QString &s) { return e.fm.horizontalAdvance(s) * MmPerPixel; };
    const auto trimmedRight = [](QString s) {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1].isSpace())
            --n;
        s.truncate(n);
        return s;
    };

    QString normalized = text;
    // The pair goes first; replacing a lone \r before it would turn \r\n into two breaks.
    normalized.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    const QStringList paragraphs = normalized.split(u'\n');
    for (const QString &raw : paragraphs) {
        // Trailing blanks (a fixed-length column's padding) take no room: wrapped,
        // they would make a blank last line that pushes the text up.
        const QString para = trimmedRight(raw);
        if (!wrap || measure(para) <= width) {
            out.push_back(trimmedRight(para));
            continue;
        }
        QString current;
        qreal currentWidth = 0;
        const QStringList words = para.split(u' ');
        for (const QString &word : words) {
            const qreal w = measure(word);
            // The line's width is added up rather than measured again: with width 20 and a space
            // of 1, words of 10 and 8 make 19, and a next word of 5 would make 25, so it starts a
            // new line.
            if (!current.isEmpty() && currentWidth + e.m.space + w <= width) {
                current += u' ' + word;
                currentWidth += e.m.space + w;
                continue;
            }
            if (current.isEmpty() && w <= width) {
                current = word;
                currentWidth = w;
                continue;
            }
            if (!current.isEmpty())
                out.push_back(trimmedRight(current));
            current = word;
            currentWidth = w;
            // A word wider than the object itself is cut where it must be.
            while (currentWidth > width + allowance && current.size() > 1) {
                // The search starts one character short of the whole and stops at one, so each
                // pass shortens the word and the loop ends even when a single character is too
                // wide. The piece has to fit width itself, without the allowance.
                qsizetype n = current.size() - 1;
                while (n > 1 && measure(current.left(n)) > width)
                    --n;
                out.push_back(current.left(n));
                current = current.mid(n);
                currentWidth = measure(current);
            }
        }
        out.push_back(trimmedRight(current));
    }
    return out;
}
