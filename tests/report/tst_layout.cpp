// The engine's layout on a small template, read back from the prepared pages.
#include "layoutfixture.h"
#include "reportfonts.h"
#include "testrunner.h"

#include "core/exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal Tolerance = 1e-6;

std::unique_ptr<PreparedReport> build(const QByteArray &json, const QList<IReportDataset *> &datasets,
                                      const ReportVariableHandler &variables = {})
{
    ReportEngine engine(ReportTemplate::fromJson(json));
    for (IReportDataset *ds : datasets)
        engine.addDataset(ds);
    engine.setVariableHandler(variables);
    return engine.prepare();
}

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
    QList<QList<int>> groupsPerMaster;
    QList<int> hookRows;

    void attach(MemoryDataset &master)
    {
        master.onMasterRow = [this](MemoryDataset &m) {
            hookRows << m.currentRow();
            QList<QVariantList> rows;
            const QList<int> groups = groupsPerMaster.value(m.currentRow());
            for (int i = 0; i < groups.size(); ++i)
                rows << QVariantList{groups[i], u"%1-%2"_s.arg(m.currentRow() + 1).arg(i + 1)};
            detail.setRows(rows);
        };
    }
};

}  // namespace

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
        QTest::newRow("first master row") << u"Ana"_s << QRectF(40, 17, 40, 5) << int(HAlign::Right);
        QTest::newRow("second master row") << u"Luis"_s << QRectF(40, 25, 40, 5) << int(HAlign::Right);
        QTest::newRow("summary") << u"Total 2"_s << QRectF(10, 31, 60, 5) << int(HAlign::Left);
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
        const PageText &t = *found[0].text;
        QVERIFY2(qAbs(t.bounds.left() - bounds.left()) < Tolerance && qAbs(t.bounds.top() - bounds.top()) < Tolerance
                     && qAbs(t.bounds.width() - bounds.width()) < Tolerance
                     && qAbs(t.bounds.height() - bounds.height()) < Tolerance,
                 qPrintable(u"%1,%2 %3x%4"_s.arg(t.bounds.left()).arg(t.bounds.top()).arg(t.bounds.width()).arg(
                     t.bounds.height())));
        // The text sits inside the box by the padding, on its own baseline.
        TextMeasure measure;
        const FontStyle font;
        const qreal padding = 0.5;
        const PageTextLine &line = t.lines.at(0);
        if (HAlign(align) == HAlign::Left)
            QVERIFY(qAbs(line.baseline.x() - (bounds.left() + padding)) < Tolerance);
        else
            QVERIFY(qAbs(line.baseline.x() + measure.width(font, line.text) - (bounds.right() - padding)) < 1e-3);
        QVERIFY(qAbs(line.baseline.y() - (bounds.top() + padding / 2 + measure.metrics(font).ascent)) < 1e-3);
    }

    void stretch()
    {
        const QString objects = stretchObjects();
        const QString longText = u"uno dos tres cuatro cinco seis siete ocho nueve diez once doce"_s;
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
        QVERIFY(grow.lines.size() >= 3);
        for (const PageTextLine &l : grow.lines)
            QVERIFY2(measure.width(font, l.text) <= 30 - 1 + Tolerance, qPrintable(l.text));
        QCOMPARE(grow.bounds.height(), grow.lines.size() * spacing + 0.5);

        // The band grew with the text: the next row starts below it, and the
        // object stretched to the band reaches its bottom.
        const qreal bandTop = 15, bandHeight = 1 + grow.bounds.height();
        QVERIFY(bandHeight > 8);
        const QList<FoundText> next = findTexts(*report, u"corto"_s);
        QCOMPARE(next.size(), 2);
        QCOMPARE(next[0].text->bounds.top(), bandTop + bandHeight + 1);
        const QList<FoundText> toBand = findTexts(*report, u"al pie"_s);
        QCOMPARE(toBand[0].text->bounds.bottom(), bandTop + bandHeight);
        QCOMPARE(toBand[1].text->bounds.height(), 8.0 - 1);  // second row: band not grown

        // A box that does not stretch shows only the lines that fit in it.
        QVERIFY(clipped.lines.size() >= 2);
        QVERIFY(clipped.lines.size() < grow.lines.size());
        QCOMPARE(clipped.bounds.height(), 9.0);
        const qreal lastTop = clipped.lines.back().baseline.y() - measure.metrics(font).ascent;
        QVERIFY(lastTop + spacing <= clipped.bounds.bottom() + 0.01);
        QVERIFY(lastTop + 2 * spacing > clipped.bounds.bottom());
    }

    // A fixed-length column arrives padded with blanks; wrapping must not turn
    // the padding into a blank line, which would lift a centred text.
    void paddingMakesNoLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        const QString pad(60, u' ');
        QTest::newRow("fits once trimmed") << u"SALARIO BASICO"_s + pad << QStringList{u"SALARIO BASICO"_s};
        QTest::newRow("wraps, then padding")
            << u"uno dos tres cuatro cinco"_s + pad << QStringList{u"uno dos tres"_s, u"cuatro cinco"_s};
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
        for (const QString &line : lines)
            width = qMax(width, measure.width(font, line) + 0.01);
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
        d.groupsPerMaster = {QList<int>(30, 1)};
        d.attach(m);
        const auto report = build(smallTemplate(QString(), detailsJson(reprint)), {&m, &d.detail});
        const int pages = int(report->pages.size());
        QVERIFY(pages >= 3);

        const qreal bodyBottom = 100 - 5 - 6;
        int expected = 1;
        for (int p = 0; p < pages; ++p) {
            QCOMPARE(findTexts(*report, u"Cabecera %1"_s.arg(p + 1)).value(0).page, p);
            QCOMPARE(findTexts(*report, u"Pie %1"_s.arg(p + 1)).value(0).page, p);
            const QList<FoundText> rows = findTextsStarting(*report, u"Fila "_s);
            qreal firstRowTop = 1e9;
            for (const FoundText &r : rows) {
                if (r.page != p)
                    continue;
                // Rows continue in order, each once, none below the body.
                QCOMPARE(joined(*r.text), u"Fila 1-%1"_s.arg(expected++));
                QVERIFY(r.text->bounds.top() - 1 + 8 <= bodyBottom + Tolerance);  // the row band's bottom
                firstRowTop = std::min(firstRowTop, r.text->bounds.top());
            }
            QVERIFY2(firstRowTop < 1e9, "a page without rows");
            const QList<FoundText> groups = findTexts(*report, u"Grupo 1"_s);
            const bool headerHere = std::any_of(groups.begin(), groups.end(), [&](const FoundText &g) {
                return g.page == p && g.text->bounds.top() < firstRowTop;
            });
            QCOMPARE(headerHere, p == 0 || reprint);
            if (p > 0) {
                // The page header, then (when repeated) the group header, then rows.
                QCOMPARE(firstRowTop, 5 + 10 + (reprint ? 6 : 0) + 1.0);
            }
        }
        QCOMPARE(expected, 31);
        QCOMPARE(findTexts(*report, u"Grupo 1"_s).size(), reprint ? pages : 1);
    }

    void groupHeaders_data()
    {
        QTest::addColumn<QList<QList<int>>>("groups");
        QTest::addColumn<QList<int>>("headersPerMaster");
        QTest::newRow("constant condition: once per master row") << QList<QList<int>>{{7, 7, 7}, {8, 8}}
                                                               << QList<int>{1, 1};
        QTest::newRow("empty list: no title block") << QList<QList<int>>{{7}, {}, {9}} << QList<int>{1, 0, 1};
        QTest::newRow("changing condition: once per group") << QList<QList<int>>{{1, 1, 2, 3, 3}}
                                                            << QList<int>{3};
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
        const auto report = build(smallTemplate(u", \"startNewPage\": true"_s, detailsJson(false)), {&m, &d.detail});
        QCOMPARE(int(report->pages.size()), groups.size());
        QCOMPARE(d.hookRows, [&] {
            QList<int> rows;
            for (int i = 0; i < groups.size(); ++i)
                rows << i;
            return rows;
        }());
        for (int p = 0; p < groups.size(); ++p) {
            int headers = 0, rows = 0;
            for (const QString &t : report->pages[p].texts()) {
                headers += t.startsWith(u"Grupo "_s);
                // Each master row prints the rows its hook loaded, and only those.
                if (t.startsWith(u"Fila "_s)) {
                    QVERIFY2(t.startsWith(u"Fila %1-"_s.arg(p + 1)), qPrintable(t));
                    ++rows;
                }
            }
            QCOMPARE(headers, headersPerMaster[p]);
            QCOMPARE(rows, groups[p].size());
            QVERIFY(report->pages[p].texts().contains(masters[p]));
        }
    }

    void groupHeaderKeepsWithFirstRow()
    {
        // 7 rows of 8 mm leave 2 mm on the first page, less than a group
        // header and its first row: the header moves to the next page.
        MemoryDataset m = names({u"Ana"_s});
        MemoryDataset d(u"D"_s, {u"G"_s, u"N"_s});
        for (int i = 0; i < 6; ++i)
            d.addRow({1, u"1-%1"_s.arg(i + 1)});
        d.addRow({2, u"1-7"_s});
        const auto report = build(smallTemplate(QString(), detailsJson(false, 8.5)), {&m, &d});
        const QList<FoundText> second = findTexts(*report, u"Grupo 2"_s);
        QCOMPARE(second.size(), 1);
        const QList<FoundText> row = findTexts(*report, u"Fila 1-7"_s);
        QCOMPARE(row.value(0).page, second[0].page);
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
        QCOMPARE(total.size(), 1);
        QCOMPARE(total[0].page, int(report->pages.size()) - 1);
    }

    void noMasterRows()
    {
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
        QCOMPARE(report->pages.at(0).texts(), QStringList{u"ZNmPrdef|otro||"_s});
        QCOMPARE(asked, (QStringList{u"gStNomProg"_s, u"gstnomprog"_s, u"Desconocida"_s, u"gStCodUsua"_s}));
        QCOMPARE(passed, (QList<QVariant>{u"sin valor"_s, u"otro"_s, QVariant(), QVariant()}));
    }

    void pictureKeepsAspectCentred()
    {
        QImage image(200, 100, QImage::Format_ARGB32);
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

    // Saving writes every setting the reader takes: what is saved reads back
    // to a template that saves to the same text, and lays out the same pages.
    void templateSavesAndReloads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QFile standard(u":/report/frxEstandar.json"_s);
        QVERIFY(standard.open(QIODevice::ReadOnly));
        QTest::newRow("the module's report") << standard.readAll();
        QTest::newRow("master and details") << smallTemplate(u", \"startNewPage\": true"_s, detailsJson(true));
        QTest::newRow("every object kind") << QByteArray(
            "{\"page\": {\"size\": [200.5, 150], \"orientation\": \"landscape\"},"
            " \"variables\": [{\"name\": \"v\", \"group\": \"g\", \"value\": [1, \"x\", null]}],"
            " \"summary\": {\"name\": \"S\", \"height\": 30, \"objects\": ["
            "  {\"type\": \"text\", \"left\": 1, \"top\": 2, \"width\": 30, \"height\": 5, \"text\": \"[1 + 2] a\","
            "   \"fill\": \"red\", \"frame\": [\"left\", \"bottom\"], \"align\": \"right\", \"valign\": \"center\","
            "   \"wordWrap\": false, \"stretch\": \"grow\", \"format\": {\"type\": \"number\", \"pattern\": \"%2.2m\"}},"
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
        QTest::newRow("bad expression")
            << QByteArray(R"({"summary": {"name": "S", "height": 5, "objects": [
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
        // the JSON reader's own depth bound; nothing of the template nests deeper than a few levels
        const auto nested = [](int n) {
            return QByteArray(R"({"variables": [{"name": "v", "value": )") + QByteArray(n, '[') + QByteArray(n, ']')
                   + QByteArray("}]}");
        };
        QTest::newRow("nested past the JSON reader's bound") << nested(2000) << u"too deeply nested"_s;
        QTest::newRow("nested far past it") << nested(200000) << u"too deeply nested"_s;
    }
    void templateErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, mentions);
        try {
            ReportTemplate::fromJson(json, u"prueba.json"_s);
            QFAIL("accepted");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(mentions) && e.Message().contains(u"prueba.json"_s),
                     qPrintable(e.Message()));
        }
    }

    void missingDatasetStopsBeforeAnyPage()
    {
        MemoryDataset m = names({u"Ana"_s});
        ReportEngine engine(ReportTemplate::fromJson(smallTemplate(QString(), detailsJson(false))));
        engine.addDataset(&m);
        PreparedReport sink;
        try {
            engine.run(sink);
            QFAIL("ran without dataset D");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(u"\"D\""_s), qPrintable(e.Message()));
        }
        QVERIFY(sink.pages.empty());
        QCOMPARE(m.currentRow(), 0);  // not walked
    }

    void outlineOfMasterRows()
    {
        MemoryDataset m = names({u"Ana"_s, u"Luis"_s});
        const auto report = build(smallTemplate(u", \"startNewPage\": true, \"outline\": \"[M.\\\"NAME\\\"]\""_s), {&m});
        QCOMPARE(report->outline.size(), size_t(2));
        QCOMPARE(report->outline[1].text, u"Luis"_s);
        QCOMPARE(report->outline[1].page, 1);
        QCOMPARE(report->outline[1].top, 15.0);
    }
};

CNM_REPORT_TEST(TstLayout)
#include "tst_layout.moc"
