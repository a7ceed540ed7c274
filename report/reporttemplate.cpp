/*
 * Turns a report template written in JSON into the structures that describe a report, and answers
 * lookups on them. load() passes the file's content to fromJson(), which walks the document from
 * the top: each object is wrapped in a Reader that knows its path, refuses unknown keys and raises
 * Exception with that path on a bad value. Bands are read in layers: the plain band first, then
 * its data settings, then the master's details and footer. Settings left out keep the defaults
 * given here or in the target structures. datasetNames() walks the finished tree to gather the
 * datasets it mentions.
 */
#include "reporttemplate.h"

#include "core/exceptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

// Sizes are kept upright and turned here, so Letter in landscape, 215.9 by 279.4, comes back as
// 279.4 by 215.9.
QSizeF ReportPageSetup::sizeMm() const
{
    const QSizeF s = size.size(QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? s.transposed() : s;
}

namespace {

// The texts a setting accepts and the value each names.
template<typename T>
struct Choice
{
    // Compared exactly, case included, so "Left" is not "left".
    const char16_t *text;
    T value;
};

// Flags that readFrame() combines; "all" is handled there and is not a side.
constexpr Choice<int> kFrameSides[] = {
    {u"left", FrameLeft}, {u"top", FrameTop}, {u"right", FrameRight}, {u"bottom", FrameBottom}};
constexpr Choice<HAlign> kAlignments[] = {
    {u"left", HAlign::Left}, {u"center", HAlign::Center}, {u"right", HAlign::Right}};
constexpr Choice<VAlign> kVerticalAlignments[] = {
    {u"top", VAlign::Top}, {u"center", VAlign::Center}, {u"bottom", VAlign::Bottom}};
constexpr Choice<Stretch> kStretches[] = {
    {u"none", Stretch::None}, {u"grow", Stretch::Grow}, {u"band", Stretch::ToBand}};
constexpr Choice<DisplayFormat::Kind> kFormatTypes[] = {{u"datetime", DisplayFormat::Kind::DateTime},
                                                        {u"number", DisplayFormat::Kind::Number}};
constexpr Choice<QPageSize::PageSizeId> kPapers[] = {
    {u"Letter", QPageSize::Letter}, {u"Legal", QPageSize::Legal}, {u"A3", QPageSize::A3},
    {u"A4", QPageSize::A4},         {u"A5", QPageSize::A5},       {u"Executive", QPageSize::Executive}};
constexpr Choice<QPageLayout::Orientation> kOrientations[] = {{u"portrait", QPageLayout::Portrait},
                                                              {u"landscape", QPageLayout::Landscape}};

// Reads one JSON object, refusing keys it does not know so that a misspelt
// setting is an error instead of a silent default.
class Reader
{
public:
    // The origin is held by reference and handed on to child readers, so the string must outlive
    // them; fromJson()'s parameter does.
    Reader(const QJsonObject &o, QString where, const QString &origin)
        : m_o(o), m_where(std::move(where)), m_origin(origin)
    {}

    // With origin a.json and path report.page the message begins "Report template a.json:
    // report.page:". The three texts go into one arg() call, so a percent sign in one is not taken
    // for a placeholder. Being noreturn lets chosen() end without a value.
    [[noreturn]] void fail(const QString &what) const
    {
        const QString origin = m_origin.isEmpty() ? QString() : m_origin + u": "_s;
        throw Exception(u"Report template %1%2: %3"_s.arg(origin, m_where, what));
    }

    // Stops at the first unknown key. Each kind of object passes its own list, so a new setting
    // must be added there as well as read.
    void allow(std::initializer_list<const char16_t *> keys) const
    {
        for (auto it = m_o.begin(); it != m_o.end(); ++it) {
            bool known = false;
            for (const char16_t *k : keys)
                known = known || it.key() == QStringView(k);
            if (!known)
                fail(u"unknown setting \"%1\""_s.arg(it.key()));
        }
    }

    bool has(const QString &key) const { return m_o.contains(key); }
    QJsonValue value(const QString &key) const { return m_o.value(key); }

    // A missing key gives def, but a key set to null is present and fails as the wrong type.
    QString string(const QString &key, const QString &def = QString()) const
    {
        const QJsonValue v = m_o.value(key);
        if (v.isUndefined())
            return def;
        if (!v.isString())
            fail(u"\"%1\" must be a text"_s.arg(key));
        return v.toString();
    }

    qreal number(const QString &key, qreal def) const
    {
        const QJsonValue v = m_o.value(key);
        if (v.isUndefined())
            return def;
        if (!v.isDouble())
            fail(u"\"%1\" must be a number"_s.arg(key));
        return v.toDouble();
    }

    qreal required(const QString &key) const
    {
        if (!m_o.contains(key))
            fail(u"\"%1\" is missing"_s.arg(key));
        return number(key, 0);
    }

    bool boolean(const QString &key, bool def) const
    {
        const QJsonValue v = m_o.value(key);
        if (v.isUndefined())
            return def;
        if (!v.isBool())
            fail(u"\"%1\" must be true or false"_s.arg(key));
        return v.toBool();
    }

    QColor color(const QString &key, const QColor &def) const
    {
        if (!m_o.contains(key))
            return def;
        const QColor c = QColor::fromString(string(key));
        if (!c.isValid())
            fail(u"\"%1\" is not a colour"_s.arg(key));
        return c;
    }

    // The value the text names in choices; any other text fails as an
    // unknown what ("unknown alignment \"middle\"").
    template<typename T, size_t N>
    T chosen(const QString &text, const Choice<T> (&choices)[N], const QString &what) const
    {
        for (const Choice<T> &c : choices) {
            if (text == QStringView(c.text))
                return c.value;
        }
        fail(u"unknown %1 \"%2\""_s.arg(what, text));
    }

    // The value the text of key names, def when the key is absent.
    template<typename T, size_t N>
    T choice(const QString &key, const QString &def, const Choice<T> (&choices)[N], const QString &what) const
    {
        // def goes through the table too, so it must be one of its texts; a def that is not makes
        // the key compulsory.
        return chosen(string(key, def), choices, what);
    }

    // A missing key fails here too, as undefined is not an object, so callers test has() first for
    // optional parts.
    Reader child(const QString &key) const
    {
        const QJsonValue v = m_o.value(key);
        if (!v.isObject())
            fail(u"\"%1\" must be an object"_s.arg(key));
        return Reader(v.toObject(), m_where + u'.' + key, m_origin);
    }

    QJsonArray array(const QString &key) const
    {
        const QJsonValue v = m_o.value(key);
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(u"\"%1\" must be a list"_s.arg(key));
        return v.toArray();
    }

    // Adds the index, from 0, to the path: the second detail of the master is
    // report.master.details[1].
    Reader element(const QJsonArray &a, qsizetype i, const QString &key) const
    {
        if (!a.at(i).isObject())
            fail(u"\"%1\" must hold objects"_s.arg(key));
        return Reader(a.at(i).toObject(), u"%1.%2[%3]"_s.arg(m_where, key).arg(i), m_origin);
    }

    template<typename T>
    T parsed(const QString &what, const std::function<T()> &f) const
    {
        // Raises a parser's error again with this reader's path and the setting's name in front.
        try {
            return f();
        } catch (const Exception &e) {
            fail(u"%1: %2"_s.arg(what, e.Message()));
        }
    }

    const QString &where() const { return m_where; }

private:
    QJsonObject m_o;
    QString m_where;
    const QString &m_origin;
};

// Returns the sides as combined flags: no key gives 0, "all" gives FrameAll, and ["left", "top"]
// gives FrameLeft | FrameTop. A single side still needs a list, since the text "left" is refused.
int readFrame(const Reader &r)
{
    const QJsonValue v = r.value(u"frame"_s);
    if (v.isUndefined())
        return 0;
    if (v.isString() && v.toString() == u"all")
        return FrameAll;
    if (!v.isArray())
        r.fail(u"\"frame\" must be \"all\" or a list of sides"_s);
    int sides = 0;
    for (const QJsonValue s : v.toArray())
        sides |= r.chosen(s.toString(), kFrameSides, u"frame side"_s);
    return sides;
}

// Reads the settings the types share, then those of the given type, and refuses the rest. Shared
// settings are read before the type is checked, so their errors come first; a line's list leaves
// out "fill" and "frame", which are thus refused although read above.
ReportObject readObject(const Reader &r)
{
    ReportObject o;
    const QString type = r.string(u"type"_s, u"text"_s);
    o.name = r.string(u"name"_s);
    o.rect = QRectF(r.required(u"left"_s), r.required(u"top"_s), r.number(u"width"_s, 0), r.number(u"height"_s, 0));
    o.fill = r.color(u"fill"_s, QColor());
    o.frame = readFrame(r);
    // The object's own initial value serves as the default, so that default lives in ReportObject.
    o.frameWidth = r.number(u"frameWidth"_s, o.frameWidth);
    o.frameColor = r.color(u"frameColor"_s, o.frameColor);

    if (type == u"text") {
        r.allow({u"type", u"name", u"left", u"top", u"width", u"height", u"fill", u"frame", u"frameWidth",
                 u"frameColor", u"text", u"font", u"color", u"align", u"valign", u"wordWrap", u"stretch", u"padding",
                 u"format"});
        o.kind = ReportObject::Kind::Text;
        o.text = r.parsed<ReportText>(u"text"_s, [&] { return ReportText::parse(r.string(u"text"_s)); });
        // A partial font is fine: a family or size left out keeps its default, while bold and
        // italic become false.
        if (r.has(u"font"_s)) {
            const Reader f = r.child(u"font"_s);
            f.allow({u"family", u"size", u"bold", u"italic"});
            o.font.family = f.string(u"family"_s, o.font.family);
            o.font.size = f.number(u"size"_s, o.font.size);
            o.font.bold = f.boolean(u"bold"_s, false);
            o.font.italic = f.boolean(u"italic"_s, false);
            if (o.font.size <= 0)
                f.fail(u"\"size\" must be positive"_s);
        }
        o.color = r.color(u"color"_s, o.color);
        o.align = r.choice(u"align"_s, u"left"_s, kAlignments, u"alignment"_s);
        o.valign = r.choice(u"valign"_s, u"top"_s, kVerticalAlignments, u"vertical alignment"_s);
        o.wordWrap = r.boolean(u"wordWrap"_s, true);
        o.stretch = r.choice(u"stretch"_s, u"none"_s, kStretches, u"stretch"_s);
        o.padding = r.number(u"padding"_s, o.padding);
        if (r.has(u"format"_s)) {
            const Reader f = r.child(u"format"_s);
            f.allow({u"type", u"pattern"});
            // No default text is given, so a format without a "type" is refused.
            o.format.kind = f.choice(u"type"_s, QString(), kFormatTypes, u"format type"_s);
            o.format.pattern = f.string(u"pattern"_s);
        }
    } else if (type == u"picture") {
        r.allow({u"type", u"name", u"left", u"top", u"width", u"height", u"fill", u"frame", u"frameWidth",
                 u"frameColor", u"dataset", u"field", u"fit", u"keepAspect", u"center", u"transparent"});
        o.kind = ReportObject::Kind::Picture;
        o.dataset = r.string(u"dataset"_s);
        o.field = r.string(u"field"_s);
        if (o.dataset.isEmpty() || o.field.isEmpty())
            r.fail(u"a picture needs \"dataset\" and \"field\""_s);
        o.fit = r.boolean(u"fit"_s, true);
        o.keepAspect = r.boolean(u"keepAspect"_s, true);
        o.center = r.boolean(u"center"_s, true);
        o.transparent = r.boolean(u"transparent"_s, false);
    } else if (type == u"line") {
        r.allow({u"type", u"name", u"left", u"top", u"width", u"height", u"lineWidth", u"color"});
        o.kind = ReportObject::Kind::Line;
        // A line has no frame, so its width and colour are kept in the frame fields.
        o.frameWidth = r.number(u"lineWidth"_s, o.frameWidth);
        o.frameColor = r.color(u"color"_s, o.frameColor);
    } else if (type == u"rect") {
        r.allow(
            {u"type", u"name", u"left", u"top", u"width", u"height", u"fill", u"frame", u"frameWidth", u"frameColor"});
        o.kind = ReportObject::Kind::Rect;
    } else {
        r.fail(u"unknown object type \"%1\""_s.arg(type));
    }
    // A line may have a negative width or height; for the other kinds it is an error, while 0
    // passes.
    if (o.kind != ReportObject::Kind::Line && (o.rect.width() < 0 || o.rect.height() < 0))
        r.fail(u"negative size"_s);
    return o;
}

// Fills a band in place so that data bands and group headers, which extend it, can share this
// code. It does not call allow(), because its callers accept different sets of keys.
void readBand(const Reader &r, ReportBand &band)
{
    band.name = r.string(u"name"_s);
    band.height = r.required(u"height"_s);
    if (band.height < 0)
        r.fail(u"negative height"_s);
    const QJsonArray objects = r.array(u"objects"_s);
    for (qsizetype i = 0; i < objects.size(); ++i)
        band.objects.push_back(readObject(r.element(objects, i, u"objects"_s)));
}

// Also used for the data band of a detail, whose key list has no "startNewPage" or "outline";
// there the first stays false and the outline is parsed from a missing text.
void readDataBand(const Reader &r, ReportDataBand &band)
{
    readBand(r, band);
    band.dataset = r.string(u"dataset"_s);
    if (band.dataset.isEmpty())
        r.fail(u"a data band needs \"dataset\""_s);
    band.startNewPage = r.boolean(u"startNewPage"_s, false);
    band.outline = r.parsed<ReportText>(u"outline"_s, [&] { return ReportText::parse(r.string(u"outline"_s)); });
}

ReportBand plainBand(const Reader &r)
{
    r.allow({u"name", u"height", u"objects"});
    ReportBand b;
    readBand(r, b);
    return b;
}

// Reads the master and the closing band, which differ in that the closing one refuses "outline".
// Keys are checked before reading, so a misspelt key is reported ahead of a bad value in the same
// object.
ReportMasterBand masterBand(const Reader &m, bool withOutline)
{
    if (withOutline)
        m.allow({u"name", u"height", u"objects", u"dataset", u"startNewPage", u"outline", u"details", u"footer"});
    else
        m.allow({u"name", u"height", u"objects", u"dataset", u"startNewPage", u"details", u"footer"});
    ReportMasterBand master;
    readDataBand(m, master);
    const QJsonArray details = m.array(u"details"_s);
    for (qsizetype i = 0; i < details.size(); ++i) {
        const Reader d = m.element(details, i, u"details"_s);
        d.allow({u"groupHeader", u"data"});
        ReportDetail detail;
        // The group header is optional, but "data" below is not: child() fails when it is missing.
        if (d.has(u"groupHeader"_s)) {
            const Reader g = d.child(u"groupHeader"_s);
            g.allow({u"name", u"height", u"objects", u"condition", u"reprintOnNewPage"});
            ReportGroupHeader header;
            readBand(g, header);
            header.condition = g.parsed<ReportExpression>(
                u"condition"_s, [&] { return ReportExpression::parse(g.string(u"condition"_s)); });
            // A condition that is missing or holds just spaces is refused here.
            if (header.condition.isNull() || header.condition.source().trimmed().isEmpty())
                g.fail(u"a group header needs a \"condition\""_s);
            header.reprintOnNewPage = g.boolean(u"reprintOnNewPage"_s, false);
            detail.groupHeader = std::move(header);
        }
        const Reader data = d.child(u"data"_s);
        data.allow({u"name", u"height", u"objects", u"dataset"});
        readDataBand(data, detail.data);
        master.details.push_back(std::move(detail));
    }
    if (m.has(u"footer"_s))
        master.footer = plainBand(m.child(u"footer"_s));
    return master;
}

// Adds what the band's objects refer to: the datasets in texts and the one a picture reads. A
// band's own dataset is left to the caller.
void collectObjects(const ReportBand &band, QSet<QString> &names)
{
    for (const ReportObject &o : band.objects) {
        o.text.collectDatasets(names);
        if (!o.dataset.isEmpty())
            names.insert(o.dataset);
    }
}

}  // namespace

// Either returns a complete template or raises Exception at the first error, with origin in the
// message.
ReportTemplate ReportTemplate::fromJson(const QByteArray &json, const QString &origin)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw Exception(u"Report template %1: not a JSON object (%2 at offset %3)"_s.arg(origin, error.errorString())
                            .arg(error.offset));
    }
    const Reader r(doc.object(), u"report"_s, origin);
    r.allow(
        {u"name", u"title", u"page", u"variables", u"pageHeader", u"pageFooter", u"summary", u"master", u"closing"});

    ReportTemplate t;
    t.name = r.string(u"name"_s);
    t.title = r.string(u"title"_s);
    if (r.has(u"page"_s)) {
        const Reader p = r.child(u"page"_s);
        p.allow({u"size", u"orientation", u"margins"});
        const QJsonValue size = p.value(u"size"_s);
        if (size.isString()) {
            t.page.size = QPageSize(p.chosen(size.toString(), kPapers, u"paper"_s));
        } else if (size.isArray() && size.toArray().size() == 2) {
            const QSizeF mm(size.toArray().at(0).toDouble(), size.toArray().at(1).toDouble());
            // isEmpty() is true when either side is 0 or less; an element that is not a number
            // reads as 0 and is refused here as well.
            if (mm.isEmpty())
                p.fail(u"paper size must be positive"_s);
            // ExactMatch keeps a size close to a standard one as written instead of replacing it
            // with that standard.
            t.page.size = QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
        } else if (!size.isUndefined()) {
            p.fail(u"\"size\" must be a paper name or [width, height]"_s);
        }
        t.page.orientation = p.choice(u"orientation"_s, u"portrait"_s, kOrientations, u"orientation"_s);
        if (p.has(u"margins"_s)) {
            const Reader m = p.child(u"margins"_s);
            m.allow({u"left", u"top", u"right", u"bottom"});
            t.page.left = m.number(u"left"_s, t.page.left);
            t.page.top = m.number(u"top"_s, t.page.top);
            t.page.right = m.number(u"right"_s, t.page.right);
            t.page.bottom = m.number(u"bottom"_s, t.page.bottom);
        }
        if (t.page.bandWidth() <= 0)
            p.fail(u"the margins leave no room"_s);
    }
    const QJsonArray vars = r.array(u"variables"_s);
    for (qsizetype i = 0; i < vars.size(); ++i) {
        const Reader v = r.element(vars, i, u"variables"_s);
        v.allow({u"name", u"group", u"value"});
        // The value keeps its JSON type, such as number, text or boolean; left out, it is an
        // invalid QVariant.
        ReportVariable var{v.string(u"name"_s), v.string(u"group"_s), v.value(u"value"_s).toVariant()};
        if (var.name.isEmpty())
            v.fail(u"a variable needs a name"_s);
        t.variables.push_back(var);
    }
    // Each of these bands is optional: without its key, the member stays empty and datasetNames()
    // skips it.
    if (r.has(u"pageHeader"_s))
        t.pageHeader = plainBand(r.child(u"pageHeader"_s));
    if (r.has(u"pageFooter"_s))
        t.pageFooter = plainBand(r.child(u"pageFooter"_s));
    if (r.has(u"summary"_s))
        t.summary = plainBand(r.child(u"summary"_s));
    if (r.has(u"master"_s))
        t.master = masterBand(r.child(u"master"_s), true);
    if (r.has(u"closing"_s))
        t.closing = masterBand(r.child(u"closing"_s), false);
    return t;
}

ReportTemplate ReportTemplate::load(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(u"Report template %1 cannot be read: %2"_s.arg(fileName, f.errorString()));
    // The file name becomes the origin, so errors in the content name the file.
    return fromJson(f.readAll(), fileName);
}

// Returns the first match, so a repeated name hides the later ones, and null when there is none.
// The pointer leads into variables and is valid while that list is unchanged.
const ReportVariable *ReportTemplate::variable(const QString &name) const
{
    for (const ReportVariable &v : variables) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

QSet<QString> ReportTemplate::datasetNames() const
{
    QSet<QString> names;
    // Pointers let one loop walk the optional bands without copying them; null marks an absent
    // one.
    for (const auto *band :
         {pageHeader ? &*pageHeader : nullptr, pageFooter ? &*pageFooter : nullptr, summary ? &*summary : nullptr}) {
        if (band)
            collectObjects(*band, names);
    }
    for (const auto *m : {master ? &*master : nullptr, closing ? &*closing : nullptr}) {
        if (!m)
            continue;
        // collectObjects() looks at objects, so the datasets the bands themselves run over are
        // added here.
        names.insert(m->dataset);
        collectObjects(*m, names);
        m->outline.collectDatasets(names);
        for (const ReportDetail &d : m->details) {
            names.insert(d.data.dataset);
            collectObjects(d.data, names);
            if (d.groupHeader) {
                collectObjects(*d.groupHeader, names);
                d.groupHeader->condition.collectDatasets(names);
            }
        }
        if (m->footer)
            collectObjects(*m->footer, names);
    }
    return names;
}
