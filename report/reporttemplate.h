#pragma once

#include "reportexpression.h"
#include "reportformat.h"

#include <QColor>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// The report template, read from JSON. Lengths are millimetres, type sizes
// points, object positions relative to their band's left edge and top.
//
// {
//   "name": "...", "title": "...",
//   "page": {"size": "Letter" | [w, h], "orientation": "portrait" | "landscape",
//            "margins": {"left": 3, "top": 10, "right": 3, "bottom": 10}},
//   "variables": [{"name": "...", "group": "...", "value": ...}],
//   "pageHeader": BAND, "pageFooter": BAND, "summary": BAND,
//   "master": BAND + {"dataset": "...", "startNewPage": bool, "outline": TEXT,
//             "details": [{"groupHeader": BAND + {"condition": EXPR,
//                                                 "reprintOnNewPage": bool},
//                          "data": BAND + {"dataset": "..."}}],
//             "footer": BAND},
//   "closing": like "master", without "outline"
// }
// A master's footer follows the details of each of its rows. The closing
// section comes after the summary, on a page of its own, under the same page
// header and footer and with the page numbers going on.
// BAND:   {"name": "...", "height": mm, "objects": [OBJECT...]}
// OBJECT: {"type": "text" | "picture" | "line" | "rect", "name": "...",
//          "left", "top", "width", "height",
//          "fill": COLOUR, "frame": "all" | ["left", "top", "right", "bottom"],
//          "frameWidth": mm, "frameColor": COLOUR,
//   text:    "text": TEXT, "font": {"family", "size", "bold", "italic"},
//            "color", "align": "left" | "center" | "right",
//            "valign": "top" | "center" | "bottom", "wordWrap": bool,
//            "stretch": "none" | "grow" | "band", "padding": mm,
//            "format": {"type": "datetime" | "number", "pattern": "..."}
//   picture: "dataset", "field" (a blob holding BMP or PNG bytes),
//            "fit": bool, "keepAspect": bool, "center": bool, "transparent": bool
//   line:    from (left, top) to (left + width, top + height), "lineWidth"
// }
// TEXT is literal text with expressions in square brackets (reportexpression.h).

struct FontStyle
{
    QString family = QStringLiteral("Arial");
    qreal size = 10;
    bool bold = false;
    bool italic = false;

    bool operator==(const FontStyle &) const = default;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// none: the object keeps its height; grow: it grows with its text and the band
// with it; band: it reaches down to the band's bottom.
enum class Stretch { None, Grow, ToBand };

enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct ReportObject
{
    enum class Kind { Text, Picture, Line, Rect };
    Kind kind = Kind::Text;
    QString name;
    QRectF rect;

    QColor fill;  // invalid: none
    int frame = 0;
    qreal frameWidth = 0.26;
    QColor frameColor = Qt::black;

    ReportText text;
    FontStyle font;
    QColor color = Qt::black;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Top;
    bool wordWrap = true;
    Stretch stretch = Stretch::None;
    qreal padding = 0.5;  // left and right; half of it above and below
    DisplayFormat format;

    QString dataset;
    QString field;
    bool fit = true;
    bool keepAspect = true;
    bool center = true;
    bool transparent = false;
};

struct ReportBand
{
    QString name;
    qreal height = 0;
    std::vector<ReportObject> objects;
};

struct ReportDataBand : ReportBand
{
    QString dataset;
    bool startNewPage = false;
    ReportText outline;
};

struct ReportGroupHeader : ReportBand
{
    ReportExpression condition;
    bool reprintOnNewPage = false;
};

struct ReportDetail
{
    std::optional<ReportGroupHeader> groupHeader;
    ReportDataBand data;
};

struct ReportMasterBand : ReportDataBand
{
    std::vector<ReportDetail> details;
    std::optional<ReportBand> footer;
};

struct ReportVariable
{
    QString name;
    QString group;
    QVariant value;
};

struct ReportPageSetup
{
    QPageSize size = QPageSize(QPageSize::Letter);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    qreal left = 10, top = 10, right = 10, bottom = 10;

    QSizeF sizeMm() const;  // orientation applied
    qreal bandWidth() const { return sizeMm().width() - left - right; }
};

class ReportTemplate
{
public:
    // Raise Exception naming the place of the first problem found.
    static ReportTemplate fromJson(const QByteArray &json, const QString &origin = QString());
    static ReportTemplate load(const QString &fileName);  // a file or a ":/" resource
    // The template as fromJson reads it back; defaults are written out.
    QByteArray toJson() const;

    QString name;
    QString title;
    ReportPageSetup page;
    std::vector<ReportVariable> variables;
    std::optional<ReportBand> pageHeader;
    std::optional<ReportBand> pageFooter;
    std::optional<ReportBand> summary;
    std::optional<ReportMasterBand> master;
    std::optional<ReportMasterBand> closing;

    const ReportVariable *variable(const QString &name) const;
    // Every dataset a band walks or an expression reads.
    QSet<QString> datasetNames() const;
};
