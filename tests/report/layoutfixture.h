#pragma once

#include "memorydataset.h"
#include "preparedreport.h"
#include "reportengine.h"

#include <QString>

// A small template on a 200 x 100 mm page with margins of 10 mm left and
// right and 5 mm top and bottom: a 10 mm page header, an 8 mm master band
// over dataset "M" (field NAME), a 6 mm summary and a 6 mm page footer.
// masterExtra goes into the master band's settings, details is its
// "details" list.
QByteArray smallTemplate(const QString &masterExtra = QString(), const QString &details = QStringLiteral("[]"),
                         const QString &masterObjects = QString());

// Texts of the prepared report that read exactly text.
struct FoundText
{
    int page = -1;
    const PageText *text = nullptr;
};
QList<FoundText> findTexts(const PreparedReport &report, const QString &text);
QList<FoundText> findTextsStarting(const PreparedReport &report, const QString &prefix);
QString joined(const PageText &text);

// Pieces of the layout tests' templates. They live here because moc does not
// read raw strings holding \" in the files it scans.
// A detail list over dataset "D" (fields G and N) under a group header on G.
QString detailsJson(bool reprint, qreal rowHeight = 8);
QString stretchObjects();
// Two boxes of the master band: "Cuota" right-aligned in a box of the given
// width at 20 mm, and "Ana" in a box of 20 mm at 40 mm.
QString narrowObjects(qreal width);
QByteArray variablesTemplate();
// The small template with a 6 mm footer "Fin <NAME>" under each master row
// and its details (detailsJson), and a closing section over dataset "X"
// (field NAME): a 6 mm band "Cierre [Page#]" and rows "Nota <NAME>".
QByteArray footerAndClosingTemplate();
QByteArray pictureTemplate();
