// The engine's layout on a small template, read back from the prepared pages.
#include "layoutfixture.h"
#include "reportfonts.h"
#include "reportrenderer.h"
#include "testsupport.h"

#include "core/exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <QTest>

using namespace Qt::StringLiterals;
using CnmTest::raisedMessage;

namespace {

// Slack in millimetres for positions that are sums of template numbers; checks that involve
// measured text widths or heights allow more.
constexpr qreal Tolerance = 1e-6;

// Prepares a report from a template in one step. The engine ends with this function while the
// report lives on, so datasets and handler are needed during the call alone. Tests keep the result
// in a named variable because FoundText points into it.
std::unique_ptr<PreparedReport> build(const QByteArray &json, const QList<IReportDataset *> &datasets,
                                      const ReportVariableHandler &variables = {})
{
    ReportEngine engine(ReportTemplate::fromJson(json));
    for (IReportDataset *ds : datasets)
        engine.addDataset(ds);
    engine.setVariableHandler(variables);
    return engine.prepare();
}

// One row per string in dataset "M", without a hook. An empty list gives a dataset that is at its
// end from the start.
MemoryDataset names(const QStringList &rows)
{
    MemoryDataset m(u"M"_s, {u"NAME"_s});
    for (const QString &r : rows)
        m.addRow({r});
    return m;
}

// Detail rows "Fila <master>-<n>" in group <g>, loaded for each master row by
// its after-scroll hook.
struct Details
{
    MemoryDataset detail{u"D"_s, {u"G"_s, u"N"_s}};
    // The outer index is the master row, and each inner number is the G value of one detail row:
    // {{7, 7, 7}, {8, 8}} loads "1-1" to "1-3" in group 7, then "2-1" and "2-2" in group 8.
    QList<QList<int>> groupsPerMaster;
    // Master rows in the order the hook ran for them, which shows a row entered twice or skipped.
    QList<int> hookRows;

    // The hook captures this object, so Details must outlive the run and must not be moved after
    // attaching.
    void attach(MemoryDataset &master)
    {
        master.onMasterRow = [this](MemoryDataset &m) {
            hookRows << m.currentRow();
            QList<QVariantList> rows;
            // A master row beyond the list gets an empty group list and so no details.
            const QList<int> groups = groupsPerMaster.value(m.currentRow());
            for (int i = 0; i < groups.size(); ++i)
                rows << QVariantList{groups[i], u"%1-%2"_s.arg(m.currentRow() + 1).arg(i + 1)};
            // Replacing the rows also rewinds the detail dataset, and an empty list clears what
            // the previous master row loaded.
            detail.setRows(rows);
        };
    }
};

}  // namespace

// Most slots prepare a template from layoutfixture in memory and check the placed items; the
// template slots check reading and saving alone. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per table row with fresh datasets.
class TstLayout : public QObject
{
    Q_OBJECT

private slots:
    void positionsInMillimetres_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<int>("align");
        // Left margin 10, top margin 5: the page header starts at y 5, the
        // master rows at 15 and 23, the summary at 31; the footer sits on the
        // bottom margin, 100 - 5 - 6.
        QTest::newRow("page header") << u"Cabecera 1"_s << QRectF(12, 6, 50, 5) << int(HAlign::Left);
        // Margin and band position are added to the object's own offset: x is 10 + 30 = 40 and y
        // is 15 + 2 = 17.
        QTest::newRow("first master row") << u"Ana"_s << QRectF(40, 17, 40, 5) << int(HAlign::Right);
        QTest::newRow("second master row") << u"Luis"_s << QRectF(40, 25, 40, 5) << int(HAlign::Right);
        QTest::newRow("summary") << u"Total 2"_s << QRectF(10, 31, 60, 5) << int(HAlign::Left);
        // The footer band starts at 89 and its text lies 1 mm lower.
        QTest::newRow("page footer") << u"Pie 1"_s << QRectF(10, 90, 60, 4) << int(HAlign::Left);
    }
    void positionsInMillimetres()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, bounds);
        QFETCH(int, align);
        MemoryDataset m = names({u"Ana"_s, u"Luis"_s});
        const auto report = build(smallTemplate(), {&m});
        QCOMPARE(report->pages.size(), size_t(1));
        const QList<FoundText> found = findTexts(*report, text);
        QCOMPARE(found.size(), 1);
        // The reference stays valid because report is held until the end of the slot.
        const PageText &t = *found[0].text;
        QVERIFY2(qAbs(t.bounds.left() - bounds.left()) < Tolerance && qAbs(t.bounds.top() - bounds.top()) < Tolerance
                     && qAbs(t.bounds.width() - bounds.width()) < Tolerance
                     && qAbs(t.bounds.height() - bounds.height()) < Tolerance,
                 qPrintable(u"%1,%2 %3x%4"_s.arg(t.bounds.left())
                                .arg(t.bounds.top())
                                .arg(t.bounds.width())
                                .arg(t.bounds.height())));
        // The text sits inside the box by the padding, on its own baseline.
        TextMeasure measure;
        // The template names no font, so a default FontStyle measures the text as the engine did.
        const FontStyle font;
        const qreal padding = 0.5;
        const PageTextLine &line = t.lines.at(0);
        // A left-aligned line starts one padding in from the left edge. A right-aligned one is
        // checked at its far end, start plus measured width, hence the wider tolerance.
        if (HAlign(align) == HAlign::Left)
            QVERIFY(qAbs(line.baseline.x() - (bounds.left() + padding)) < Tolerance);
        else
            QVERIFY(qAbs(line.baseline.x() + measure.width(font, line.text) - (bounds.right() - padding)) < 1e-3);
        // Vertically the padding is halved to 0.25 mm, and the ascent leads from the top of the
        // line down to its baseline.
        QVERIFY(qAbs(line.baseline.y() - (bounds.top() + padding / 2 + measure.metrics(font).ascent)) < 1e-3);
    }

    void stretch()
    {
        const QString objects = stretchObjects();
        const QString longText = u"uno dos tres cuatro cinco seis siete ocho nueve diez once doce"_s;
        // The first name must wrap in a 30 mm box and the second must not, so one report shows a
        // grown band and an unchanged one.
        MemoryDataset m = names({longText, u"corto"_s});
        const auto report = build(smallTemplate(QString(), u"[]"_s, objects), {&m});
        QCOMPARE(report->pages.size(), size_t(1));

        const QList<FoundText> grown = findTextsStarting(*report, u"uno dos"_s);
        QCOMPARE(grown.size(), 2);  // the growing one and the clipped one, first row
        const PageText &grow = *grown[0].text;
        const PageText &clipped = *grown[1].text;
        TextMeasure measure;
        const FontStyle font;
        const qreal spacing = measure.metrics(font).lineSpacing;
        // Fewer lines would not push the band past its 8 mm, and the checks that follow would show
        // nothing.
        QVERIFY(grow.lines.size() >= 3);
        // The room for a line is the box width of 30 less 0.5 mm padding on each side.
        for (const PageTextLine &l : grow.lines)
            QVERIFY2(measure.width(font, l.text) <= 30 - 1 + Tolerance, qPrintable(l.text));
        // The grown height is the lines at full spacing plus a quarter millimetre above and below.
        QCOMPARE(grow.bounds.height(), grow.lines.size() * spacing + 0.5);

        // The band grew with the text: the next row starts below it, and the
        // object stretched to the band reaches its bottom.
        const qreal bandTop = 15, bandHeight = 1 + grow.bounds.height();
        // Guards the next checks: they mean something only if the band really outgrew its template
        // height.
        QVERIFY(bandHeight > 8);
        const QList<FoundText> next = findTexts(*report, u"corto"_s);
        QCOMPARE(next.size(), 2);
        // The first match is the growing box of the second row, which sits 1 mm below the top of
        // its band.
        QCOMPARE(next[0].text->bounds.top(), bandTop + bandHeight + 1);
        const QList<FoundText> toBand = findTexts(*report, u"al pie"_s);
        // Matches come in row order, so index 0 belongs to the grown band and index 1 to the one
        // left at 8 mm.
        QCOMPARE(toBand[0].text->bounds.bottom(), bandTop + bandHeight);
        QCOMPARE(toBand[1].text->bounds.height(), 8.0 - 1);  // second row: band not grown

        // A box that does not stretch shows only the lines that fit in it.
        QVERIFY(clipped.lines.size() >= 2);
        // The clipped box holds the same text at the same width, so fewer lines means that some
        // were left out.
        QVERIFY(clipped.lines.size() < grow.lines.size());
        QCOMPARE(clipped.bounds.height(), 9.0);
        // Going back from baseline to line top allows two checks: the last line shown ends inside
        // the box, and one more line would not have.
        const qreal lastTop = clipped.lines.back().baseline.y() - measure.metrics(font).ascent;
        QVERIFY(lastTop + spacing <= clipped.bounds.bottom() + 0.01);
        QVERIFY(lastTop + 2 * spacing > clipped.bounds.bottom());
    }

    void aTextNeverDrawsOutsideItsBox()
    {
        // A word wider than the room inside its box but kept whole: it fits
        // within the padding on both sides.
        MemoryDataset m = names({u"x"_s});
        // The box is 0.2 mm wider than the word, but padding takes 1 mm of it, so the word is 0.8
        // mm wider than the room left and still narrower than the box.
        const qreal word = TextMeasure().width(FontStyle(), u"Cuota"_s);
        const auto report = build(smallTemplate(QString(), u"[]"_s, narrowObjects(word + 0.2)), {&m});
        const QList<FoundText> wide = findTexts(*report, u"Cuota"_s);
        const QList<FoundText> narrowFits = findTexts(*report, u"Ana"_s);
        QCOMPARE(wide.size(), 1);
        QCOMPARE(narrowFits.size(), 1);
        // The clip mark is set for the text that exceeds its room and stays off for the one that
        // fits.
        QVERIFY(wide[0].text->clip);
        QVERIFY(!narrowFits[0].text->clip);

        // Drawn at 300 dpi, no ink falls outside the box.
        const qreal dpmm = 300 / 25.4;
        // Rounded up so that a partly covered last pixel is kept: 200 mm at this density is 2362.2
        // pixels, so the image is 2363 wide.
        QImage image(QSize(qCeil(report->pages[0].size.width() * dpmm), qCeil(report->pages[0].size.height() * dpmm)),
                     QImage::Format_RGB32);
        // A new QImage holds undefined pixels; on a white ground, dark ones can come from the
        // painter alone.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            ReportRenderer().paint(painter, report->pages[0], dpmm, dpmm);
        }
        const QRectF box = wide[0].text->bounds;
        // The box is rounded outwards, with one extra pixel in each direction, so that a stroke on
        // a fractional edge does not count as outside.
        const QRect inside(qFloor(box.left() * dpmm), qFloor(box.top() * dpmm), qCeil(box.width() * dpmm) + 1,
                           qCeil(box.height() * dpmm) + 1);
        int inkInside = 0, inkOutside = 0;
        // The scan covers the height of the box and runs from the left page edge to the second
        // box, so ink spilling out on either side is seen while the ink of "Ana" is not counted.
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            // the band's row, left of the second box
            for (int x = 0; x < qFloor(narrowFits[0].text->bounds.left() * dpmm); ++x) {
                // Light greys from smoothed edges pass as paper; the darker half of the scale
                // counts as ink.
                if (qGray(image.pixel(x, y)) > 128)
                    continue;
                ++(inside.contains(x, y) ? inkInside : inkOutside);
            }
        }
        // Without this, a page where nothing was drawn would pass the next check.
        QVERIFY(inkInside > 0);
        QCOMPARE(inkOutside, 0);

        // A saved report keeps the clipping.
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        report->save(buffer);
        // Saving leaves the position at the end of the buffer, so loading needs it back at the
        // start.
        buffer.seek(0);
        const auto again = PreparedReport::load(buffer);
        QVERIFY(findTexts(*again, u"Cuota"_s).value(0).text->clip);
        QVERIFY(!findTexts(*again, u"Ana"_s).value(0).text->clip);
    }

    // A fixed-length column arrives padded with blanks; wrapping must not turn
    // the padding into a blank line, which would lift a centred text.
    void paddingMakesNoLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        const QString pad(60, u' ');
        // The 60 blanks are far wider than the room given, so they would wrap if they were kept.
        QTest::newRow("fits once trimmed") << u"SALARIO BASICO"_s + pad << QStringList{u"SALARIO BASICO"_s};
        QTest::newRow("wraps, then padding")
            << u"uno dos tres cuatro cinco"_s + pad << QStringList{u"uno dos tres"_s, u"cuatro cinco"_s};
        // A text of blanks still yields one line, an empty one, rather than none.
        QTest::newRow("only blanks") << pad << QStringList{QString()};
    }
    void paddingMakesNoLine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        TextMeasure measure;
        const FontStyle font;
        // As wide as the widest unpadded line, and no wider.
        qreal width = 0.01;
        // The hundredth of a millimetre absorbs rounding in the measured widths. It also keeps the
        // width above zero for the row whose expected line is empty.
        for (const QString &line : lines)
            width = qMax(width, measure.width(font, line) + 0.01);
        // The wrapping is called directly, so no band, box or padding takes part in the result.
        const std::vector<QString> got = measure.lines(font, text, width, true, 1.0);
        QCOMPARE(QStringList(got.begin(), got.end()), lines);
    }

    void overflowRepeatsHeaders_data()
    {
        QTest::addColumn<bool>("reprint");
        QTest::newRow("group header repeated") << true;
        QTest::newRow("group header once") << false;
    }
    void overflowRepeatsHeaders()
    {
        QFETCH(bool, reprint);
        MemoryDataset m = names({u"Ana"_s});
        Details d;
        // Thirty rows of 8 mm need 240 mm, while the body between page header and footer has 89 -
        // 15 = 74 mm, so the list must run over several pages.
        d.groupsPerMaster = {QList<int>(30, 1)};
        d.attach(m);
        const auto report = build(smallTemplate(QString(), detailsJson(reprint)), {&m, &d.detail});
        const int pages = int(report->pages.size());
        QVERIFY(pages >= 3);

        // The page height less the bottom margin and the page footer: 89 mm.
        const qreal bodyBottom = 100 - 5 - 6;
        // Counts across the pages, so a row that is lost, repeated or out of order at a page break
        // fails the comparison below.
        int expected = 1;
        for (int p = 0; p < pages; ++p) {
            // Printed numbers start at 1 and page indexes at 0. If the text is missing, value(0)
            // gives a FoundText with page -1 and the comparison fails.
            QCOMPARE(findTexts(*report, u"Cabecera %1"_s.arg(p + 1)).value(0).page, p);
            QCOMPARE(findTexts(*report, u"Pie %1"_s.arg(p + 1)).value(0).page, p);
            const QList<FoundText> rows = findTextsStarting(*report, u"Fila "_s);
            // Starts out of reach, so that a page without rows can be recognised after the loop.
            qreal firstRowTop = 1e9;
            for (const FoundText &r : rows) {
                if (r.page != p)
                    continue;
                // Rows continue in order, each once, none below the body.
                QCOMPARE(joined(*r.text), u"Fila 1-%1"_s.arg(expected++));
                // The text lies 1 mm below the top of its 8 mm band, so the band's bottom is the
                // text's top - 1 + 8.
                QVERIFY(r.text->bounds.top() - 1 + 8 <= bodyBottom + Tolerance);  // the row band's bottom
                firstRowTop = std::min(firstRowTop, r.text->bounds.top());
            }
            QVERIFY2(firstRowTop < 1e9, "a page without rows");
            const QList<FoundText> groups = findTexts(*report, u"Grupo 1"_s);
            // A header counts for this page only if it stands above the first row here.
            const bool headerHere = std::any_of(groups.begin(), groups.end(), [&](const FoundText &g) {
                return g.page == p && g.text->bounds.top() < firstRowTop;
            });
            // The first page has the header in either case; later pages have it only when
            // reprinting is on.
            QCOMPARE(headerHere, p == 0 || reprint);
            // On later pages the first row's text is at 5 + 10 + 6 + 1 = 22 mm with the repeated
            // header and at 16 mm without it.
            if (p > 0) {
                // The page header, then (when repeated) the group header, then rows.
                QCOMPARE(firstRowTop, 5 + 10 + (reprint ? 6 : 0) + 1.0);
            }
        }
        // The counter stands one past the last of the 30 rows.
        QCOMPARE(expected, 31);
        QCOMPARE(findTexts(*report, u"Grupo 1"_s).size(), reprint ? pages : 1);
    }

    void groupHeaders_data()
    {
        QTest::addColumn<QList<QList<int>>>("groups");
        QTest::addColumn<QList<int>>("headersPerMaster");
        // The numbers are the G values of each master row's details, followed by the group headers
        // expected for that master row.
        QTest::newRow("constant condition: once per master row")
            << QList<QList<int>>{{7, 7, 7}, {8, 8}} << QList<int>{1, 1};
        // The middle master row loads no details, so it must print no group header, and neither
        // the rows nor the group of the row before may show up in its place.
        QTest::newRow("empty list: no title block") << QList<QList<int>>{{7}, {}, {9}} << QList<int>{1, 0, 1};
        QTest::newRow("changing condition: once per group") << QList<QList<int>>{{1, 1, 2, 3, 3}} << QList<int>{3};
        // Both master rows load group 5, yet each gets its header: the comparison with the
        // previous value starts afresh for each master row.
        QTest::newRow("same value in the next master row") << QList<QList<int>>{{5}, {5}} << QList<int>{1, 1};
    }
    void groupHeaders()
    {
        QFETCH(QList<QList<int>>, groups);
        QFETCH(QList<int>, headersPerMaster);
        QStringList masters;
        for (int i = 0; i < groups.size(); ++i)
            masters << u"Maestro %1"_s.arg(i + 1);
        MemoryDataset m = names(masters);
        Details d;
        d.groupsPerMaster = groups;
        d.attach(m);
        // Starting each master row on a new page makes page p hold master row p, which the checks
        // below rely on; the groups are short enough to stay on that page.
        const auto report = build(smallTemplate(u", \"startNewPage\": true"_s, detailsJson(false)), {&m, &d.detail});
        QCOMPARE(int(report->pages.size()), groups.size());
        // The hook must run exactly once for each master row, in order: three rows give 0, 1, 2.
        QCOMPARE(d.hookRows, [&] {
            QList<int> rows;
            for (int i = 0; i < groups.size(); ++i)
                rows << i;
            return rows;
        }());
        for (int p = 0; p < groups.size(); ++p) {
            int headers = 0, rows = 0;
            for (const QString &t : report->pages[p].texts()) {
                // The bool adds 1 for a text that starts like a group header.
                headers += t.startsWith(u"Grupo "_s);
                // Each master row prints the rows its hook loaded, and only those.
                if (t.startsWith(u"Fila "_s)) {
                    QVERIFY2(t.startsWith(u"Fila %1-"_s.arg(p + 1)), qPrintable(t));
                    ++rows;
                }
            }
            QCOMPARE(headers, headersPerMaster[p]);
            QCOMPARE(rows, groups[p].size());
            // The master row itself prints even when its detail list is empty.
            QVERIFY(report->pages[p].texts().contains(masters[p]));
        }
    }

    void groupHeaderKeepsWithFirstRow()
    {
        // 7 rows of 8 mm leave 2 mm on the first page, less than a group
        // header and its first row: the header moves to the next page.
        MemoryDataset m = names({u"Ana"_s});
        // There is a single master row, so the details can be loaded beforehand and need no hook.
        MemoryDataset d(u"D"_s, {u"G"_s, u"N"_s});
        // Master band, first group header and six rows of 8.5 mm end at 15 + 8 + 6 + 51 = 80,
        // leaving 9 mm of the body. The second header's 6 mm would fit there alone, but not
        // together with its row, 14.5 mm.
        for (int i = 0; i < 6; ++i)
            d.addRow({1, u"1-%1"_s.arg(i + 1)});
        d.addRow({2, u"1-7"_s});
        const auto report = build(smallTemplate(QString(), detailsJson(false, 8.5)), {&m, &d});
        const QList<FoundText> second = findTexts(*report, u"Grupo 2"_s);
        QCOMPARE(second.size(), 1);
        const QList<FoundText> row = findTexts(*report, u"Fila 1-7"_s);
        QCOMPARE(row.value(0).page, second[0].page);
        // Page index 1 is the second page, so the header moved along with its row instead of
        // staying behind.
        QCOMPARE(second[0].page, 1);
    }

    void pageBreakBeforeMasterRows_data()
    {
        QTest::addColumn<bool>("startNewPage");
        QTest::newRow("each row on its own page") << true;
        QTest::newRow("rows flow on") << false;
    }
    void pageBreakBeforeMasterRows()
    {
        QFETCH(bool, startNewPage);
        MemoryDataset m = names({u"Ana"_s, u"Luis"_s, u"Eva"_s});
        // Without the setting, the three rows take 24 of the body's 74 mm and stay on one page.
        const auto report = build(smallTemplate(startNewPage ? u", \"startNewPage\": true"_s : QString()), {&m});
        QCOMPARE(int(report->pages.size()), startNewPage ? 3 : 1);
        const QStringList rows = {u"Ana"_s, u"Luis"_s, u"Eva"_s};
        for (int i = 0; i < rows.size(); ++i) {
            const QList<FoundText> found = findTexts(*report, rows[i]);
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0].page, startNewPage ? i : 0);
            if (startNewPage)
                QCOMPARE(found[0].text->bounds.top(), 5 + 10 + 2.0);  // right under the page header
        }
        // The summary counts master rows and follows the last one.
        const QList<FoundText> total = findTexts(*report, u"Total 3"_s);
        // The total appears once however many pages there are, and on the last of them.
        QCOMPARE(total.size(), 1);
        QCOMPARE(total[0].page, int(report->pages.size()) - 1);
    }

    void noMasterRows()
    {
        // With no rows there is nothing to start a new page for: the report still has one page,
        // with its footer and a summary that counts 0.
        MemoryDataset m = names({});
        const auto report = build(smallTemplate(u", \"startNewPage\": true"_s), {&m});
        QCOMPARE(report->pages.size(), size_t(1));
        QCOMPARE(findTexts(*report, u"Total 0"_s).size(), 1);
        QCOMPARE(findTexts(*report, u"Pie 1"_s).size(), 1);
    }

    void variables()
    {
        const QByteArray json = variablesTemplate();
        QStringList asked;
        QList<QVariant> passed;
        const auto report = build(json, {}, [&](const QString &name, QVariant &value) {
            // Name and incoming value are recorded before the handler changes anything, so passed
            // shows what the engine offered: the template's value, or an invalid QVariant for an
            // undeclared name.
            asked << name;
            passed << value;
            if (name == u"gStNomProg") {
                value = u"ZNmPrdef"_s;
                return true;
            }
            // Refusing a name leaves its value as it was passed, even if the
            // handler scribbled on it.
            value = u"basura"_s;
            return false;
        });
        // The handler answers the first name, the second keeps its template value because names
        // are told apart by case, and the two undeclared names print as nothing, which leaves the
        // last two bars together.
        QCOMPARE(report->pages.at(0).texts(), QStringList{u"ZNmPrdef|otro||"_s});
        // Each name is asked for once, in the order of the text.
        QCOMPARE(asked, (QStringList{u"gStNomProg"_s, u"gstnomprog"_s, u"Desconocida"_s, u"gStCodUsua"_s}));
        QCOMPARE(passed, (QList<QVariant>{u"sin valor"_s, u"otro"_s, QVariant(), QVariant()}));
    }

    void pictureKeepsAspectCentred()
    {
        QImage image(200, 100, QImage::Format_ARGB32);
        // Fully transparent pixels show what lies behind the picture once it is flattened.
        image.fill(Qt::transparent);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        MemoryDataset logo(u"L"_s, {u"BMP"_s});
        logo.addRow({png});
        const QByteArray json = pictureTemplate();
        const auto report = build(json, {&logo});
        const PageImage *picture = nullptr;
        // The template has one picture, so it does not matter that the loop would keep the last
        // one found.
        for (const PageItem &item : report->pages.at(0).items) {
            if (const auto *i = std::get_if<PageImage>(&item))
                picture = i;
        }
        QVERIFY(picture);
        // 2:1 in a 40 x 25 box: 40 x 20, centred vertically.
        QCOMPARE(picture->rect, QRectF(5, 5 + 2.5, 40, 20));
        // Opaque: transparency is flattened onto white.
        QVERIFY(!picture->image.hasAlphaChannel());
        QCOMPARE(picture->image.pixelColor(0, 0), QColor(Qt::white));
    }

    // A master's footer follows the details of its own row and comes before
    // the next row; the closing section opens a page of its own after the
    // summary, under the same page header and footer, numbered on.
    void footerAndClosing()
    {
        MemoryDataset m = names({u"Ana"_s, u"Luis"_s, u"Eva"_s});
        Details d;
        // Ana has two details, Luis none and Eva twelve. Eva's 96 mm of rows cannot fit on a page
        // body of 74 mm, so her footer is also tested after a page break, and Luis's without any
        // details.
        d.groupsPerMaster = {{1, 1}, {}, QList<int>(12, 2)};
        d.attach(m);
        MemoryDataset closing(u"C"_s, {u"ROW"_s});
        // One row prints the closing band once; the value itself is not printed.
        closing.addRow({1});
        MemoryDataset notes(u"X"_s, {u"NAME"_s});
        notes.addRow({u"uno"_s});
        notes.addRow({u"dos"_s});
        const auto report = build(footerAndClosingTemplate(), {&m, &d.detail, &closing, &notes});
        // Pairs compare by page first and by height second, so a text at 80 mm on one page comes
        // before a text at 20 mm on the next.
        const auto at = [&](const FoundText &t) { return std::pair(t.page, t.text->bounds.top()); };

        const QStringList masters{u"Ana"_s, u"Luis"_s, u"Eva"_s};
        for (int i = 0; i < masters.size(); ++i) {
            const QList<FoundText> footer = findTexts(*report, u"Fin "_s + masters[i]);
            QCOMPARE(footer.size(), 1);
            // For Luis this loop finds no rows; the next check still places his footer after his
            // own name.
            for (const FoundText &row : findTextsStarting(*report, u"Fila %1-"_s.arg(i + 1)))
                QVERIFY(at(row) < at(footer[0]));
            QVERIFY(at(findTexts(*report, masters[i]).value(0)) < at(footer[0]));
            if (i + 1 < masters.size())
                QVERIFY(at(footer[0]) < at(findTexts(*report, masters[i + 1]).value(0)));
        }

        const QList<FoundText> summary = findTexts(*report, u"Total 3"_s);
        QCOMPARE(summary.size(), 1);
        // The index of the page after the summary's. Printed page numbers are one higher: a
        // summary on index 2 puts the closing section on index 3, which prints "Cierre 4".
        const int closingPage = summary[0].page + 1;
        // The closing section opens one page and fits on it, so that page is the last.
        QCOMPARE(int(report->pages.size()), closingPage + 1);
        QCOMPARE(findTexts(*report, u"Cierre %1"_s.arg(closingPage + 1)).value(0).page, closingPage);
        QCOMPARE(findTexts(*report, u"Cabecera %1"_s.arg(closingPage + 1)).value(0).page, closingPage);
        QCOMPARE(findTexts(*report, u"Pie %1"_s.arg(closingPage + 1)).value(0).page, closingPage);
        const QList<FoundText> one = findTexts(*report, u"Nota uno"_s), two = findTexts(*report, u"Nota dos"_s);
        QCOMPARE(one.value(0).page, closingPage);
        // The band comes first and its detail rows follow in dataset order.
        QVERIFY(at(findTexts(*report, u"Cierre %1"_s.arg(closingPage + 1))[0]) < at(one[0]));
        QVERIFY(at(one[0]) < at(two.value(0)));
        // The closing rows are not the master's: the summary counted three.
        QCOMPARE(findTextsStarting(*report, u"Fin "_s).size(), 3);
    }

    // Saving writes every setting the reader takes: what is saved reads back
    // to a template that saves to the same text, and lays out the same pages.
    void templateSavesAndReloads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QFile standard(u":/report/frxEstandar.json"_s);
        // If the resource cannot be opened, the slot stops here and no table row is added.
        QVERIFY(standard.open(QIODevice::ReadOnly));
        QTest::newRow("the module's report") << standard.readAll();
        QTest::newRow("master and details") << smallTemplate(u", \"startNewPage\": true"_s, detailsJson(true));
        QTest::newRow("master footer and closing section") << footerAndClosingTemplate();
        // Collects less common values: a fractional page size, a variable holding a list with
        // null, a line of negative height, a colour with alpha, and objects that leave out width
        // and height.
        QTest::newRow("every object kind") << QByteArray(
            "{\"page\": {\"size\": [200.5, 150], \"orientation\": \"landscape\"},"
            " \"variables\": [{\"name\": \"v\", \"group\": \"g\", \"value\": [1, \"x\", null]}],"
            " \"summary\": {\"name\": \"S\", \"height\": 30, \"objects\": ["
            "  {\"type\": \"text\", \"left\": 1, \"top\": 2, \"width\": 30, \"height\": 5, \"text\": \"[1 + 2] a\","
            "   \"fill\": \"red\", \"frame\": [\"left\", \"bottom\"], \"align\": \"right\", \"valign\": \"center\","
            "   \"wordWrap\": false, \"stretch\": \"grow\", \"format\": {\"type\": \"number\", \"pattern\": "
            "\"%2.2m\"}},"
            "  {\"type\": \"picture\", \"left\": 0, \"top\": 0, \"dataset\": \"D\", \"field\": \"F\", \"fit\": false},"
            "  {\"type\": \"line\", \"left\": 0, \"top\": 0, \"width\": 10, \"height\": -2, \"lineWidth\": 1,"
            "   \"color\": \"#80ff0000\"},"
            "  {\"type\": \"rect\", \"left\": 0, \"top\": 0, \"frame\": \"all\", \"fill\": \"transparent\"}]}}");
    }
    void templateSavesAndReloads()
    {
        QFETCH(QByteArray, json);
        const ReportTemplate first = ReportTemplate::fromJson(json);
        const QByteArray saved = first.toJson();
        const ReportTemplate second = ReportTemplate::fromJson(saved);
        // Templates are compared through their saved text, since reading and saving again must
        // change nothing. Dataset names and page size are also compared with the template first
        // read, because two equal texts alone do not show that those match the source.
        QCOMPARE(second.toJson(), saved);
        QCOMPARE(second.datasetNames(), first.datasetNames());
        QCOMPARE(second.page.sizeMm(), first.page.sizeMm());
    }

    void templateErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("misspelt setting")
            << QByteArray(R"({"pageHeader": {"name": "PH", "height": 10, "hieght": 3}})") << u"hieght"_s;
        // The expression lacks the quotes around the field name that the other templates use, as
        // in [M."NAME"].
        QTest::newRow("bad expression") << QByteArray(R"({"summary": {"name": "S", "height": 5, "objects": [
                   {"type": "text", "left": 0, "top": 0, "text": "[M.NAME]"}]}})")
                                        << u"M.NAME"_s;
        QTest::newRow("unknown object") << QByteArray(R"({"summary": {"name": "S", "height": 5, "objects": [
                   {"type": "memo", "left": 0, "top": 0}]}})")
                                        << u"memo"_s;
        QTest::newRow("missing position") << QByteArray(R"({"summary": {"name": "S", "height": 5, "objects": [
                   {"type": "rect", "top": 0}]}})")
                                          << u"left"_s;
        QTest::newRow("data band without dataset")
            << QByteArray(R"({"master": {"name": "MD", "height": 5}})") << u"dataset"_s;
        QTest::newRow("no JSON") << QByteArray("{ nope") << u"JSON"_s;
        // "dataset" is accepted in a master band but not in its footer, so the check depends on
        // where a setting stands.
        QTest::newRow("misspelt footer setting") << QByteArray(R"({"master": {"name": "MD", "dataset": "M", "height": 5,
                   "footer": {"name": "MF", "height": 5, "dataset": "M"}}})")
                                                 << u"dataset"_s;
        QTest::newRow("closing without dataset")
            << QByteArray(R"({"closing": {"name": "CL", "height": 5}})") << u"dataset"_s;
        QTest::newRow("closing has no outline")
            << QByteArray(R"({"closing": {"name": "CL", "dataset": "C", "height": 5, "outline": "[C.ROW]"}})")
            << u"outline"_s;
        // A text outside a setting's choices is named with the setting.
        const auto object = [](const char *settings) {
            // Wraps the given settings in an otherwise valid object, so that the setting under
            // test is what gets refused. The object names no type, which is allowed.
            return QByteArray(R"({"summary": {"name": "S", "height": 5, "objects": [{"left": 0, "top": 0, )") + settings
                   + "}]}}";
        };
        QTest::newRow("alignment") << object(R"("align": "middle")") << u": unknown alignment \"middle\""_s;
        QTest::newRow("vertical alignment")
            << object(R"("valign": "left")") << u": unknown vertical alignment \"left\""_s;
        // The accepted word is "grow": choices are matched by case.
        QTest::newRow("stretch") << object(R"("stretch": "Grow")") << u": unknown stretch \"Grow\""_s;
        // The first side is valid, so the message must name the second.
        QTest::newRow("frame side") << object(R"("frame": ["left", "inside"])") << u": unknown frame side \"inside\""_s;
        QTest::newRow("format type") << object(R"("format": {"type": "money"})")
                                     << u": unknown format type \"money\""_s;
        // A format without a type is reported as an empty type, not accepted as no format.
        QTest::newRow("format without type")
            << object(R"("format": {"pattern": "%d"})") << u": unknown format type \"\""_s;
        QTest::newRow("paper") << QByteArray(R"({"page": {"size": "B5"}})") << u"report.page: unknown paper \"B5\""_s;
        QTest::newRow("orientation") << QByteArray(R"({"page": {"orientation": "upright"}})")
                                     << u"report.page: unknown orientation \"upright\""_s;
        // the JSON reader's own depth bound; nothing of the template nests deeper than a few levels
        const auto nested = [](int n) {
            // Gives n opening and n closing brackets: 3 makes [[[]]], which is valid JSON apart
            // from its depth.
            return QByteArray(R"({"variables": [{"name": "v", "value": )") + QByteArray(n, '[') + QByteArray(n, ']')
                   + QByteArray("}]}");
        };
        QTest::newRow("nested past the JSON reader's bound") << nested(2000) << u"too deeply nested"_s;
        // At a hundred times the depth the answer must be the same message, not a crash from deep
        // recursion.
        QTest::newRow("nested far past it") << nested(200000) << u"too deeply nested"_s;
    }
    void templateErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        // The second argument names the source, and the message must carry it along with the
        // offending text, so that a reader knows which template to correct.
        const QString refusal = raisedMessage([&] { ReportTemplate::fromJson(json, u"prueba.json"_s); });
        QVERIFY2(refusal.contains(mentions) && refusal.contains(u"prueba.json"_s), qPrintable(refusal));
    }

    // Each text a setting accepts reads as its own value; absent settings
    // take their defaults.
    void templateChoices()
    {
        // The first two objects take different choices for each setting, and the third gives none,
        // so it shows the defaults.
        const ReportTemplate t = ReportTemplate::fromJson(R"({"page": {"size": "A5", "orientation": "landscape"},
            "summary": {"name": "S", "height": 5, "objects": [
                {"left": 0, "top": 0, "align": "right", "valign": "bottom", "stretch": "band",
                 "frame": ["left", "bottom"], "format": {"type": "number"}},
                {"left": 0, "top": 0, "align": "center", "valign": "center", "stretch": "grow",
                 "frame": ["top", "right"], "format": {"type": "datetime"}},
                {"left": 0, "top": 0}]}})");
        QCOMPARE(t.page.size.id(), QPageSize::A5);
        QCOMPARE(t.page.orientation, QPageLayout::Landscape);
        // A reference into t, which lives until the end of the slot.
        const std::vector<ReportObject> &o = t.summary->objects;
        QCOMPARE(o[0].align, HAlign::Right);
        QCOMPARE(o[0].valign, VAlign::Bottom);
        QCOMPARE(o[0].stretch, Stretch::ToBand);
        // Sides combine as flags, so the order in the list makes no difference.
        QCOMPARE(o[0].frame, FrameLeft | FrameBottom);
        QCOMPARE(o[0].format.kind, DisplayFormat::Kind::Number);
        QCOMPARE(o[1].align, HAlign::Center);
        QCOMPARE(o[1].valign, VAlign::Center);
        QCOMPARE(o[1].stretch, Stretch::Grow);
        QCOMPARE(o[1].frame, FrameTop | FrameRight);
        QCOMPARE(o[1].format.kind, DisplayFormat::Kind::DateTime);
        QCOMPARE(o[2].align, HAlign::Left);
        QCOMPARE(o[2].valign, VAlign::Top);
        QCOMPARE(o[2].stretch, Stretch::None);
        QCOMPARE(o[2].frame, 0);
        QCOMPARE(o[2].format.kind, DisplayFormat::Kind::None);
        // The page here has a size but no orientation, which must then be portrait.
        const ReportTemplate defaults = ReportTemplate::fromJson(R"({"page": {"size": "Executive"}})");
        QCOMPARE(defaults.page.size.id(), QPageSize::Executive);
        QCOMPARE(defaults.page.orientation, QPageLayout::Portrait);
    }

    void missingDatasetStopsBeforeAnyPage()
    {
        MemoryDataset m = names({u"Ana"_s});
        // The engine is set up by hand because dataset "D" is left out on purpose, and because
        // run() fills a report that can still be examined after the error.
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate(QString(), detailsJson(false))));
        engine.addDataset(&m);
        PreparedReport sink;
        const QString refusal = raisedMessage([&] { engine.run(sink); });
        QVERIFY2(refusal.contains(u"\"D\""_s), qPrintable(refusal));
        // The missing dataset must be noticed before the first page is begun, although it belongs
        // to a detail band that comes after the page header and the master band.
        QVERIFY(sink.pages.empty());
        QCOMPARE(m.currentRow(), 0);  // not walked
    }

    void outlineOfMasterRows()
    {
        MemoryDataset m = names({u"Ana"_s, u"Luis"_s});
        // The field name is escaped twice: the C++ literal yields \" in the JSON text, and the
        // JSON reader turns that into the plain quotes of the expression [M."NAME"].
        const auto report = build(smallTemplate(u", \"startNewPage\": true, \"outline\": \"[M.\\\"NAME\\\"]\""_s),
                                  {&m});
        QCOMPARE(report->outline.size(), size_t(2));
        QCOMPARE(report->outline[1].text, u"Luis"_s);
        // Outline pages are indexes from 0, so the second master row, on its own page, has 1.
        QCOMPARE(report->outline[1].page, 1);
        // The entry points to the top of the band at 5 + 10 = 15 mm, not to the text 2 mm below
        // it.
        QCOMPARE(report->outline[1].top, 15.0);
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code has to be
// included at the end, after the class is complete.
CNM_TEST_MAIN(TstLayout)
#include "tst_layout.moc"
