#pragma once

#include <QDateTime>
#include <QString>

// The runtime-library conversions the rules were written against: trimming
// of every character up to the blank, StrToInt's accepted forms, FloatToStr's
// general format and the zero of the date-time scale.
namespace SysUtils {

QString Trim(const QString &s);
QString TrimLeft(const QString &s);
QString TrimRight(const QString &s);
QString UpperCase(const QString &s);  // a to z only

// Whether two names are equal without regard to letter case, exactly as
// QString::compare with Qt::CaseInsensitive finds; names in plain ASCII,
// what columns, fields and parameters are called, skip the general folding.
bool SameName(QStringView a, QStringView b);

// Leading blanks (not tabs) skipped, optional sign, hex with $, 0x or x;
// anything else, or a value outside 32 bits, raises EConvertError.
qint32 StrToInt(const QString &s);
bool TryStrToInt(const QString &s, qint32 &value);
// Leading and trailing blanks ignored, the decimal point of the format
// settings, exponent allowed; the regional group separator may stand between
// groups of three digits of the integer part ("1.500.000,50" in es_CO).
double StrToFloat(const QString &s);
bool TryStrToFloat(const QString &s, double &value);

// The digits, with a minus sign when negative.
QString IntToStr(qint64 v);
// Up to 15 significant digits, the decimal separator of the locale; fixed
// notation from 10^15 down to 0.00001, scientific ("1E15", "1.5E-7") outside
// that; "NAN", "INF" and "-INF".
QString FloatToStr(double v);

// 30 December 1899 00:00, what an empty date-time reads as.
QDateTime ZeroDateTime();
bool IsZeroDateTime(const QDateTime &dt);

// Makes local-time conversions cheap: with TZ unset the C library reads the
// zone file again on every conversion, and a list of 100,000 rows holds
// 200,000 date-times. Naming the system's own zone file changes no result.
void PinLocalTimeZone();

// The process's short date format (Qt pattern) and the long time format.
QString ShortDateFormat();
void SetShortDateFormat(const QString &qtPattern);
QString LongTimeFormat();
QChar DecimalSeparator();
// The regional group separator; null where the locale has none of one
// character.
QChar GroupSeparator();
// An amount as a clerk reads it: grouped, two decimals ("1.500.000,50").
QString FormatAmount(double v);
// The locale's short date format as the session uses it: numeric, with a
// four-digit year (es_CO's "d/MM/yy" becomes "d/MM/yyyy").
QString RegionalShortDateFormat();

// Short date, plus the long time when the time part is not midnight.
QString DateTimeToStr(const QDateTime &dt);
QString DateToStr(const QDate &d);
// Reads dates in the short date format (with or without a time), with a
// two- or four-digit year, and ISO dates (2026-12-15); raises
// EConvertError with "'<t>' is not a valid date" style messages.
QDateTime StrToDateTime(const QString &s);

}  // namespace SysUtils
