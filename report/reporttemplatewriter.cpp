/*
 * Turns a ReportTemplate into indented JSON. toJson() writes page and variables, then the bands:
 * writeMaster() extends the object that writeBand() returns, and writeBand() gathers one
 * writeObject() result for each object in the band. The helpers keep no state between calls.
 * QJsonObject sorts its keys, so the order of the assignments does not show in the output.
 */
#include "reporttemplate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// HexArgb keeps the alpha channel, which the default name format drops: opaque black becomes
// #ff000000.
QString colorText(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// Takes FrameSide bits: 15 gives "all", 5 (1 + 4) gives ["left", "right"], and 0 gives an empty
// array, so an object without a frame still has the key.
QJsonValue frameValue(int sides)
{
    if (sides == FrameAll)
        return u"all"_s;
    QJsonArray list;
    if (sides & FrameLeft)
        list.append(u"left"_s);
    if (sides & FrameTop)
        list.append(u"top"_s);
    if (sides & FrameRight)
        list.append(u"right"_s);
    if (sides & FrameBottom)
        list.append(u"bottom"_s);
    return list;
}

void writeBox(const ReportObject &o, QJsonObject &j)
{
    // An invalid colour stands for no fill; name() would turn it into a real colour, so the key is
    // left out.
    if (o.fill.isValid())
        j[u"fill"_s] = colorText(o.fill);
    j[u"frame"_s] = frameValue(o.frame);
    j[u"frameWidth"_s] = o.frameWidth;
    j[u"frameColor"_s] = colorText(o.frameColor);
}

QJsonObject writeObject(const ReportObject &o)
{
    QJsonObject j;
    j[u"name"_s] = o.name;
    j[u"left"_s] = o.rect.left();
    j[u"top"_s] = o.rect.top();
    j[u"width"_s] = o.rect.width();
    j[u"height"_s] = o.rect.height();
    switch (o.kind) {
    case ReportObject::Kind::Text: {
        j[u"type"_s] = u"text"_s;
        writeBox(o, j);
        j[u"text"_s] = o.text.source();
        j[u"font"_s] = QJsonObject{{u"family"_s, o.font.family},
                                   {u"size"_s, o.font.size},
                                   {u"bold"_s, o.font.bold},
                                   {u"italic"_s, o.font.italic}};
        j[u"color"_s] = colorText(o.color);
        j[u"align"_s] = o.align == HAlign::Left ? u"left"_s : o.align == HAlign::Center ? u"center"_s : u"right"_s;
        j[u"valign"_s] = o.valign == VAlign::Top ? u"top"_s : o.valign == VAlign::Center ? u"center"_s : u"bottom"_s;
        j[u"wordWrap"_s] = o.wordWrap;
        j[u"stretch"_s] = o.stretch == Stretch::None ? u"none"_s : o.stretch == Stretch::Grow ? u"grow"_s : u"band"_s;
        j[u"padding"_s] = o.padding;
        // The type below has only two outcomes, so without this test an object with no format
        // would be written as a number.
        if (!o.format.isNone()) {
            j[u"format"_s] = QJsonObject{
                {u"type"_s, o.format.kind == DisplayFormat::Kind::DateTime ? u"datetime"_s : u"number"_s},
                {u"pattern"_s, o.format.pattern}};
        }
        break;
    }
    case ReportObject::Kind::Picture:
        j[u"type"_s] = u"picture"_s;
        writeBox(o, j);
        j[u"dataset"_s] = o.dataset;
        j[u"field"_s] = o.field;
        j[u"fit"_s] = o.fit;
        j[u"keepAspect"_s] = o.keepAspect;
        j[u"center"_s] = o.center;
        j[u"transparent"_s] = o.transparent;
        break;
    case ReportObject::Kind::Line:
        j[u"type"_s] = u"line"_s;
        // A line keeps its stroke in frameWidth and frameColor. They go out as lineWidth and
        // color, and writeBox() is not called, so fill and frame are not written.
        j[u"lineWidth"_s] = o.frameWidth;
        j[u"color"_s] = colorText(o.frameColor);
        break;
    case ReportObject::Kind::Rect:
        j[u"type"_s] = u"rect"_s;
        writeBox(o, j);
        break;
    }
    return j;
}

// Master, detail and group header bands are passed as their base type. Only the three shared keys
// are written here, and the caller adds its own.
QJsonObject writeBand(const ReportBand &b)
{
    QJsonArray objects;
    for (const ReportObject &o : b.objects)
        objects.append(writeObject(o));
    return QJsonObject{{u"name"_s, b.name}, {u"height"_s, b.height}, {u"objects"_s, objects}};
}

QJsonObject writePage(const ReportPageSetup &p)
{
    QJsonObject j;
    static const QList<QPair<QString, QPageSize::PageSizeId>> known = {
        {u"Letter"_s, QPageSize::Letter}, {u"Legal"_s, QPageSize::Legal}, {u"A3"_s, QPageSize::A3},
        {u"A4"_s, QPageSize::A4},         {u"A5"_s, QPageSize::A5},       {u"Executive"_s, QPageSize::Executive}};
    // Undefined marks that no named size has matched. Assigned to j it would drop the key, so the
    // block below must replace it.
    QJsonValue size(QJsonValue::Undefined);
    for (const auto &k : known) {
        if (p.size.id() == k.second)
            size = k.first;
    }
    if (size.isUndefined()) {
        // The size before orientation is applied, since that has its own key; sizeMm() would put a
        // landscape turn into both.
        const QSizeF mm = p.size.size(QPageSize::Millimeter);
        size = QJsonArray{mm.width(), mm.height()};
    }
    j[u"size"_s] = size;
    j[u"orientation"_s] = p.orientation == QPageLayout::Landscape ? u"landscape"_s : u"portrait"_s;
    j[u"margins"_s] = QJsonObject{
        {u"left"_s, p.left}, {u"top"_s, p.top}, {u"right"_s, p.right}, {u"bottom"_s, p.bottom}};
    return j;
}

// A master band with its details and footer; the closing section is one
// too, without an outline.
QJsonObject writeMaster(const ReportMasterBand &band, bool outline)
{
    QJsonObject m = writeBand(band);
    m[u"dataset"_s] = band.dataset;
    m[u"startNewPage"_s] = band.startNewPage;
    // The flag decides, not the text: an outline set on the closing band is not written.
    if (outline)
        m[u"outline"_s] = band.outline.source();
    QJsonArray details;
    for (const ReportDetail &d : band.details) {
        QJsonObject detail;
        if (d.groupHeader) {
            QJsonObject g = writeBand(*d.groupHeader);
            g[u"condition"_s] = d.groupHeader->condition.source();
            g[u"reprintOnNewPage"_s] = d.groupHeader->reprintOnNewPage;
            detail[u"groupHeader"_s] = g;
        }
        QJsonObject data = writeBand(d.data);
        data[u"dataset"_s] = d.data.dataset;
        detail[u"data"_s] = data;
        details.append(detail);
    }
    m[u"details"_s] = details;
    if (band.footer)
        m[u"footer"_s] = writeBand(*band.footer);
    return m;
}

}  // namespace

QByteArray ReportTemplate::toJson() const
{
    QJsonObject j;
    j[u"name"_s] = name;
    j[u"title"_s] = title;
    j[u"page"_s] = writePage(page);
    QJsonArray vars;
    for (const ReportVariable &v : variables) {
        QJsonObject var{{u"name"_s, v.name}, {u"group"_s, v.group}};
        // fromVariant() would make null of an invalid value; this way a variable without a value
        // has no value key.
        if (v.value.isValid())
            var[u"value"_s] = QJsonValue::fromVariant(v.value);
        vars.append(var);
    }
    j[u"variables"_s] = vars;
    // An empty optional leaves its key out, while a band that exists without objects is written
    // with an empty array.
    if (pageHeader)
        j[u"pageHeader"_s] = writeBand(*pageHeader);
    if (pageFooter)
        j[u"pageFooter"_s] = writeBand(*pageFooter);
    if (summary)
        j[u"summary"_s] = writeBand(*summary);
    if (master)
        j[u"master"_s] = writeMaster(*master, true);
    if (closing)
        j[u"closing"_s] = writeMaster(*closing, false);
    return QJsonDocument(j).toJson(QJsonDocument::Indented);
}
