/*
 * Paints a page's items in their stored order, so later ones cover earlier ones. Positions are
 * multiplied from millimetres to device pixels, and fonts come from a cache that outlives the
 * page. The painter's state is saved and restored around each page.
 */
#include "reportrenderer.h"

#include "reportfonts.h"

#include <QPaintDevice>

const QFont &ReportRenderer::font(const FontStyle &style)
{
    for (const auto &f : m_fonts) {
        if (f.first == style)
            return f.second;
    }
    m_fonts.emplace_back(style, ReportFonts::font(style));
    return m_fonts.back().second;
}

void ReportRenderer::paint(QPainter &painter, const ReportPage &page)
{
    const QPaintDevice *device = painter.device();
    // An inch is 25.4 mm, so 300 dpi gives about 11.81 pixels per millimetre.
    paint(painter, page, device->logicalDpiX() / 25.4, device->logicalDpiY() / 25.4);
}

void ReportRenderer::paint(QPainter &painter, const ReportPage &page, qreal sx, qreal sy)
{
    const auto rect = [&](const QRectF &r) { return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy); };
    const auto point = [&](const QPointF &p) { return QPointF(p.x() * sx, p.y() * sy); };

    painter.save();
    const QFont *currentFont = nullptr;
    for (const PageItem &item : page.items) {
        if (const auto *t = std::get_if<PageText>(&item)) {
            const QFont &f = font(t->font);
            // The cache gives one address per style, so comparing pointers is enough to skip a
            // needless setFont().
            if (&f != currentFont) {
                painter.setFont(f);
                currentFont = &f;
            }
            // A line item before this one may have left its own pen.
            if (painter.pen().color() != t->color || painter.pen().style() != Qt::SolidLine)
                painter.setPen(QPen(t->color));
            if (t->clip)
                painter.setClipRect(rect(t->bounds));
            for (const PageTextLine &line : t->lines)
                painter.drawText(point(line.baseline), line.text);
            // Turned off at once, or the next items would be cut to this box.
            if (t->clip)
                painter.setClipping(false);
        } else if (const auto *fill = std::get_if<PageFill>(&item)) {
            painter.fillRect(rect(fill->rect), fill->color);
        } else if (const auto *l = std::get_if<PageLine>(&item)) {
            painter.setPen(QPen(l->color, l->width * sx, Qt::SolidLine, Qt::SquareCap));
            painter.drawLine(point(l->line.p1()), point(l->line.p2()));
        } else if (const auto *i = std::get_if<PageImage>(&item)) {
            painter.drawImage(rect(i->rect), i->image);
        }
    }
    painter.restore();
}
