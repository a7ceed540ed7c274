#pragma once

#include "net/appserver.h"

#include <QDateTime>

class Engine;
struct SqlStatement;

namespace SqlText {

// Rewrites the :NAME parameters of a command text into the engine's
// placeholders and binds the request's values to them, matched by name
// without regard to case. Quoted literals, quoted identifiers, comments
// and :: casts are left alone. A parameter without a value raises
// EServerError naming it.
SqlStatement bindNamed(const Engine &engine, const QString &text, const QList<SParamValue> &params);

// Names of the :NAME parameters in order of first appearance, upper-cased.
QStringList parameterNames(const QString &text);

// The value as bound for a parameter of the given type: qlonglong, double,
// QString, QDateTime, QByteArray, or invalid for null.
QVariant canonical(TFieldType type, const QVariant &value);

// The value as stored into a column of the given type.
QVariant forColumn(const SColumn &column, const QVariant &value);

// Date-times travel as "yyyy-MM-dd HH:mm:ss.zzz", local time, no zone.
QString dateTimeText(const QDateTime &dt);
// Reads "yyyy-MM-dd[ HH:mm[:ss[.f...]]]" (a 'T' may separate the date);
// an invalid QDateTime when the text is none.
QDateTime parseDateTime(QByteArrayView text);

// The command text without trailing blanks, line ends and semicolons.
QString trimmedStatement(const QString &text);

}  // namespace SqlText
