#pragma once

#include "reportpage.h"

#include <QFont>
#include <QPainter>

#include <deque>

// Draws laid-out pages. Holds the fonts it made, so keep one renderer for all
// pages of a run.
class ReportRenderer
{
public:
    // The paper's top-left goes to the painter's origin; millimetres become
    // device pixels at the device's logical resolution, and the painter's own
    // transform (a zoom) applies on top.
    void paint(QPainter &painter, const ReportPage &page);
    void paint(QPainter &painter, const ReportPage &page, qreal pixelsPerMmX, qreal pixelsPerMmY);

private:
    const QFont &font(const FontStyle &style);

    std::deque<std::pair<FontStyle, QFont>> m_fonts;  // references stay valid
};
