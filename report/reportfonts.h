#pragma once

#include "reporttemplate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace ReportFonts {

// The family asked for when it is installed; Liberation Sans, drawn to the
// same widths, for Arial where Arial is missing.
QString resolvedFamily(const QString &family);
QFont font(const FontStyle &style);

}  // namespace ReportFonts

// Measures text once, independently of the device the page will go to, in
// millimetres: the layout uses it, the renderers only place what it decided.
class TextMeasure
{
public:
    TextMeasure();
    ~TextMeasure();

    struct Metrics
    {
        qreal ascent = 0;
        qreal lineSpacing = 0;
        qreal space = 0;
    };
    const Metrics &metrics(const FontStyle &style);
    qreal width(const FontStyle &style, const QString &text);

    // The text broken into lines no wider than width; a word that does not
    // fit is kept whole when it fits within width + allowance, and cut
    // otherwise. Without wrapping, only line breaks in the text break it.
    std::vector<QString> lines(const FontStyle &style, const QString &text, qreal width, bool wrap,
                               qreal allowance = 0);

private:
    struct Entry;
    Entry &entry(const FontStyle &style);

    QImage m_reference;
    std::vector<std::unique_ptr<Entry>> m_entries;
};
