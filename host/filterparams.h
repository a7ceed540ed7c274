#pragma once

#include <QString>
#include <QStringList>

// The host's filter-parameter text: parameters separated by blanks, a
// parameter holding blanks enclosed in double quotes. Every parameter is
// kept, in order, duplicates too; a text beginning with a blank gives an
// empty first parameter.
QStringList SplitFilterParams(const QString &text);

// The filter clause the window appends to its list's conditions: the last
// parameter beginning with the letters AND in any case, as written; empty
// when there is none.
QString LastAndClause(const QStringList &params);
