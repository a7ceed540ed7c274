/*
 * Builds the JSON templates that the layout tests give to the engine and finds texts again in the
 * pages it prepares. smallTemplate is the base: detailsJson fits its details argument,
 * stretchObjects and narrowObjects fit masterObjects, and footerAndClosingTemplate parses the
 * finished document to extend it. The finders walk pages and items in stored order and compare
 * whole texts, with wrapped lines joined first. Their results point into the report, so the report
 * must outlive them.
 */
#include "layoutfixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

QByteArray smallTemplate(const QString &masterExtra, const QString &details, const QString &masterObjects)
{
    // Without masterObjects the band gets one right-aligned NAME text. The fallback and a caller's
    // own objects are both written without the enclosing brackets, which the template adds.
    const QString objects = masterObjects.isEmpty()
                                ? QString::fromUtf8(R"({"type": "text", "left": 30, "top": 2, "width": 40, "height": 5,
                                       "text": "[M.\"NAME\"]", "align": "right"})")
                                : masterObjects;
    // The first placeholder follows the height value directly, so masterExtra must be empty or
    // begin with a comma, as in , "startNewPage": true. The details argument is a complete JSON
    // list. The three arguments are filled in by one call, so a percent sign inside one of them is
    // not taken for a placeholder.
    return QString::fromUtf8(R"({
        "name": "Small", "title": "Prueba",
        "page": {"size": [200, 100], "margins": {"left": 10, "top": 5, "right": 10, "bottom": 5}},
        "pageHeader": {"name": "PH", "height": 10, "objects": [
            {"type": "text", "left": 2, "top": 1, "width": 50, "height": 5, "text": "Cabecera [Page#]"}]},
        "master": {"name": "MD", "dataset": "M", "height": 8 %1, "objects": [%3], "details": %2},
        "summary": {"name": "S", "height": 6, "objects": [
            {"type": "text", "left": 0, "top": 0, "width": 60, "height": 5, "text": "Total [COUNT(MD)]"}]},
        "pageFooter": {"name": "PF", "height": 6, "objects": [
            {"type": "text", "left": 0, "top": 1, "width": 60, "height": 4, "text": "Pie [Page#]"}]}
    })")
        .arg(masterExtra, details, objects)
        .toUtf8();
}

QString joined(const PageText &text)
{
    // One blank stands for each line break: lines "uno dos" and "tres" compare as "uno dos tres".
    QStringList lines;
    for (const PageTextLine &l : text.lines)
        lines << l.text;
    return lines.join(u' ');
}

QList<FoundText> findTexts(const PreparedReport &report, const QString &text)
{
    QList<FoundText> out;
    for (int p = 0; p < int(report.pages.size()); ++p) {
        for (const PageItem &item : report.pages[p].items) {
            // get_if gives null for an item of another kind, which skips it. The pointer kept is
            // the address of the text inside the report, not of a copy.
            if (const auto *t = std::get_if<PageText>(&item); t && joined(*t) == text)
                out << FoundText{p, t};
        }
    }
    return out;
}

QList<FoundText> findTextsStarting(const PreparedReport &report, const QString &prefix)
{
    QList<FoundText> out;
    for (int p = 0; p < int(report.pages.size()); ++p) {
        for (const PageItem &item : report.pages[p].items) {
            // The prefix is tested on the joined lines, so it may run across a wrap.
            if (const auto *t = std::get_if<PageText>(&item); t && joined(*t).startsWith(prefix))
                out << FoundText{p, t};
        }
    }
    return out;
}

QString detailsJson(bool reprint, qreal rowHeight)
{
    // Chained arg calls fill the lowest placeholder first, so the flag must come before the
    // height. The height is written with a decimal point whatever the locale, 8.5 as 8.5, which
    // JSON needs.
    return QString::fromUtf8(
               R"([{"groupHeader": {"name": "GH", "height": 6, "condition": "D.\"G\"", "reprintOnNewPage": %1,
                                 "objects": [{"type": "text", "left": 0, "top": 0, "width": 60, "height": 5,
                                              "text": "Grupo [D.\"G\"]"}]},
                 "data": {"name": "DD", "dataset": "D", "height": %2, "objects": [
                     {"type": "text", "left": 5, "top": 1, "width": 60, "height": 5, "text": "Fila [D.\"N\"]"}]}}])")
        .arg(reprint ? u"true"_s : u"false"_s)
        .arg(rowHeight);
}

QString stretchObjects()
{
    // The first and last boxes print the same NAME, so one long value shows both a box that grows
    // and one that keeps its 9 mm. The "band" box starts at 2 mm, so a height beyond that comes
    // from the stretching.
    return QString::fromUtf8(R"(
            {"type": "text", "left": 0, "top": 1, "width": 30, "height": 5, "stretch": "grow",
             "text": "[M.\"NAME\"]"},
            {"type": "rect", "left": 40, "top": 1, "width": 10, "height": 2, "frame": "all"},
            {"type": "text", "left": 60, "top": 1, "width": 30, "height": 2, "stretch": "band", "frame": "all",
             "text": "al pie"},
            {"type": "text", "left": 100, "top": 1, "width": 30, "height": 9, "text": "[M.\"NAME\"]"})");
}

QString narrowObjects(qreal width)
{
    // The first box ends at 20 + width, so a width below 20 leaves a gap before the second box at
    // 40.
    return QString::fromUtf8(R"(
            {"type": "text", "left": 20, "top": 1, "width": %1, "height": 6, "align": "right",
             "text": "Cuota"},
            {"type": "text", "left": 40, "top": 1, "width": 20, "height": 6, "text": "Ana"})")
        .arg(width);
}

QByteArray variablesTemplate()
{
    // Two declared names differ in case alone and the last two in the text are not declared. The
    // bars between them keep an empty value visible in the printed text.
    return QString::fromUtf8(R"({
            "name": "V", "variables": [{"name": "gStNomProg", "value": "sin valor"},
                                       {"name": "gstnomprog", "value": "otro"}],
            "pageHeader": {"name": "PH", "height": 10, "objects": [
                {"type": "text", "left": 0, "top": 0, "width": 150, "height": 5,
                 "text": "[gStNomProg]|[gstnomprog]|[Desconocida]|[gStCodUsua]"}]}
        })")
        .toUtf8();
}

QByteArray footerAndClosingTemplate()
{
    QJsonObject report = QJsonDocument::fromJson(smallTemplate(QString(), detailsJson(false))).object();
    // toObject returns a copy, so the changed master has to be put back into the report below.
    QJsonObject master = report.value(u"master"_s).toObject();
    master.insert(u"footer"_s, QJsonDocument::fromJson(R"({"name": "MF", "height": 6, "objects": [
        {"type": "text", "left": 0, "top": 1, "width": 60, "height": 5, "text": "Fin [M.\"NAME\"]"}]})")
                                   .object());
    report.insert(u"master"_s, master);
    // The band runs over "C" and its detail over "X", so a report from this template needs the
    // datasets M, D, C and X.
    report.insert(u"closing"_s, QJsonDocument::fromJson(R"({"name": "CL", "dataset": "C", "height": 6, "objects": [
        {"type": "text", "left": 0, "top": 0, "width": 60, "height": 5, "text": "Cierre [Page#]"}],
        "details": [{"data": {"name": "XD", "dataset": "X", "height": 6, "objects": [
            {"type": "text", "left": 0, "top": 0, "width": 60, "height": 5, "text": "Nota [X.\"NAME\"]"}]}}]})")
                                    .object());
    return QJsonDocument(report).toJson();
}

QByteArray pictureTemplate()
{
    // With the margins the 40 x 25 box starts at 5, 5 on the page.
    return QString::fromUtf8(R"({
            "name": "P", "page": {"size": [100, 100], "margins": {"left": 5, "top": 5, "right": 5, "bottom": 5}},
            "pageHeader": {"name": "PH", "height": 25, "objects": [
                {"type": "picture", "left": 0, "top": 0, "width": 40, "height": 25, "dataset": "L", "field": "BMP"}]}
        })")
        .toUtf8();
}
