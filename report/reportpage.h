#pragma once

#include "reporttemplate.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

// A laid-out page: what to draw, in millimetres from the paper's top-left
// corner, with every line of text already broken and placed, so that every
// device shows the same page.

struct PageFill
{
    QRectF rect;
    QColor color;
};

struct PageLine
{
    QLineF line;
    qreal width = 0.26;
    QColor color = Qt::black;
};

struct PageTextLine
{
    QPointF baseline;  // left end of the baseline
    QString text;
};

struct PageText
{
    QRectF bounds;  // the object's box, for finding and highlighting
    FontStyle font;
    QColor color = Qt::black;
    std::vector<PageTextLine> lines;
    // A line reaches the box's edge: drawn clipped to the box, since fonts
    // measure a little differently on each device and a word kept whole may
    // be wider than its column.
    bool clip = false;
};

struct PageImage
{
    QRectF rect;
    QImage image;
};

using PageItem = std::variant<PageFill, PageLine, PageText, PageImage>;

struct ReportPage
{
    QSizeF size;  // mm
    std::vector<PageItem> items;

    // The page's texts in drawing order, one line each.
    QStringList texts() const;
};

// A master row in the preview's outline.
struct OutlineEntry
{
    QString text;
    int page = 0;  // from 0
    qreal top = 0;
};
