#pragma once

#include "net/appserver.h"

#include <QDateTime>

class Engine;
struct SqlStatement;

namespace SqlText {

// A command text with its :NAME parameters rewritten into the engine's
// placeholders: worked out once per text, bound on every call.
struct NamedText
{
    QString text;       // in the engine's placeholder syntax
    QStringList names;  // the parameter of placeholder i + 1, as first written
};

// Quoted literals, quoted identifiers, comments and :: casts are left
// alone; a name used twice takes one placeholder.
NamedText parseNamed(const Engine &engine, const QString &text);

// The request's values for the placeholders, matched by name without
// regard to case. A parameter without a value raises EServerError naming it.
QVariantList bindValues(const NamedText &parsed, const QList<SParamValue> &params);

// parseNamed and bindValues in one.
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

// A number as the engines write it, in the C locale: a plain decimal of up
// to 15 digits is read directly and exactly, anything else by Qt.
double parseDouble(QByteArrayView text);

// Whether a value is the string made of these bytes, plain ASCII, blanks
// added up to size. Texts repeat down a list (flags, users, codes): a row
// then shares the string of the row above instead of making its own.
bool repeatsText(const QVariant *value, QByteArrayView bytes, qsizetype size = 0);

// The command text without trailing blanks, line ends and semicolons.
QString trimmedStatement(const QString &text);

}  // namespace SqlText
