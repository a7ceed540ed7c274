/*
 * Shows outside text literally, in tooltips and in a label that cuts its lines to fit. The label
 * keeps the full text in m_full and rebuilds the visible lines from it on each SetFullText or
 * resize, so widening brings cut words back.
 */
#include "plaintext.h"

#include <QFontMetrics>
#include <QStringList>

namespace {

// No line of a label is wider than a screen: measuring more than this many
// characters of it would only be thrown away by the eliding.
constexpr qsizetype kMeasuredPerLine = 1000;

}  // namespace

QString PlainToolTip(const QString &text, qsizetype max)
{
    if (text.isEmpty())
        return QString();
    // Cut before escaping, so no escape sequence is split; with max 3, "abcde" shows as "abc…".
    const QString shown = text.size() > max ? text.left(max) + QChar(0x2026) : text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

PlainElidedLabel::PlainElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets a layout make the label narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PlainElidedLabel::SetFullText(const QString &text)
{
    m_full = text;
    setToolTip(PlainToolTip(text));
    elide();
}

QSize PlainElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize PlainElidedLabel::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 20, QLabel::sizeHint().height()};
}

void PlainElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void PlainElidedLabel::elide()
{
    const QFontMetrics metrics = fontMetrics();
    const int room = qMax(0, contentsRect().width());
    QStringList lines = m_full.split(u'\n');
    for (QString &line : lines) {
        if (line.size() > kMeasuredPerLine)
            line = line.left(kMeasuredPerLine) + QChar(0x2026);
        line = metrics.elidedText(line, Qt::ElideRight, room);
    }
    // The base setter leaves m_full and the tooltip alone.
    QLabel::setText(lines.join(u'\n'));
}
