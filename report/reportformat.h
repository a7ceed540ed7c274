#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

// How money is written by the "%m" display format. The default follows the
// process's locale; where the locale names no symbol (the C locale) it is "$".
struct CurrencyFormat
{
    QString symbol = QStringLiteral("$");
    QString decimalSeparator = QStringLiteral(".");
    QString thousandSeparator = QStringLiteral(",");
    bool symbolBefore = true;
    bool spaceBetween = false;  // a blank between symbol and amount

    static CurrencyFormat fromLocale(const QLocale &locale = QLocale());
};

// An object's display format, applied to every value its text prints.
//  DateTime: "mm/dd/yyyy", "hh:nn:ss", ... (d, dd, ddd, dddd, m, mm, mmm,
//            mmmm, yy, yyyy, h, hh, n, nn, s, ss, zzz; "m" right after an
//            hour means minutes; quoted text and every other character are
//            copied as they are).
//  Number:   printf-like "%[-][width][.precision]type" with type d (integer),
//            f (fixed), n (fixed with thousands), m (currency), e, g; text
//            around the one conversion is kept.
struct DisplayFormat
{
    enum class Kind { None, DateTime, Number };
    Kind kind = Kind::None;
    QString pattern;

    bool isNone() const { return kind == Kind::None; }
};

namespace ReportFormat {

QString formatDateTime(const QDateTime &value, const QString &pattern);
QString formatNumber(double value, const QString &pattern, const CurrencyFormat &currency);

// The value as the format writes it; an empty string for a null value, and
// false in *applied when the value is not of the format's kind (the caller
// then prints it unformatted).
QString format(const QVariant &value, const DisplayFormat &format, const CurrencyFormat &currency,
               bool *applied = nullptr);

// The plain text of a value that has no display format and no text of its
// own: the suite's conversions for numbers and dates.
QString plainText(const QVariant &value);

}  // namespace ReportFormat
