/*
 * Writes values as report text. format() is the way in: it gives an empty string for null, hands
 * dates to formatDateTime() and numbers to formatNumber() when the display format is of that kind,
 * and otherwise falls back to plainText() and says so through *applied. The two pattern functions
 * scan their pattern from left to right, appending to the result as they go. Money follows a
 * CurrencyFormat passed in by the caller, while day and month names come from the default locale.
 */
#include "reportformat.h"

#include "core/exceptions.h"
#include "core/sysutils.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// An empty symbol or decimal point leaves the default in place, but an empty group separator is
// taken over: it makes groupThousands() leave the digits ungrouped.
CurrencyFormat CurrencyFormat::fromLocale(const QLocale &locale)
{
    CurrencyFormat f;
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    if (!symbol.isEmpty())
        f.symbol = symbol;
    if (!locale.decimalPoint().isEmpty())
        f.decimalSeparator = locale.decimalPoint();
    f.thousandSeparator = locale.groupSeparator();

    // The locale's own currency pattern tells where the symbol goes.
    const QString marker = u"\u00a4"_s;
    // The amount 1.0 is formatted with the marker as its symbol and the two positions are
    // compared. A sample of "1,00 ¤" has the marker at 5, after the digit at 0, and a blank at 4,
    // so the symbol follows the amount with a blank between; in "¤1.00" it comes first, without
    // one.
    const QString sample = locale.toCurrencyString(1.0, marker);
    const qsizetype at = sample.indexOf(marker);
    if (at >= 0) {
        f.symbolBefore = at < sample.indexOf(u'1');
        const qsizetype next = f.symbolBefore ? at + 1 : at - 1;
        f.spaceBetween = next >= 0 && next < sample.size() && sample[next].isSpace();
    }
    return f;
}

namespace ReportFormat {

namespace {

// The first group takes the digits left over from groups of three: "1234567" has a lead of 1, so
// separators go in before indexes 1 and 4, giving "1,234,567". With a lead of 0, the test i > 0
// prevents a separator at the front.
QString groupThousands(const QString &digits, const QString &separator)
{
    if (separator.isEmpty() || digits.size() <= 3)
        return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size());
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

// |value| in fixed notation split into its integer digits and its fraction.
void fixedParts(double value, int precision, QString &integer, QString &fraction)
{
    const QString s = QString::number(std::fabs(value), 'f', precision);
    const qsizetype dot = s.indexOf(u'.');
    integer = dot < 0 ? s : s.left(dot);
    fraction = dot < 0 ? QString() : s.mid(dot + 1);
}

// Width and precision beyond this are refused rather than read on into an
// overflow or a padding of gigabytes.
constexpr int kMaxWidth = 255;

// Reads the digits at j, if any, into n; false when they exceed kMaxWidth.
bool readBound(const QString &pattern, qsizetype &j, int &n)
{
    // Without digits n becomes 0, so "%.f" asks for no decimals. The limit is tested after each
    // digit, which keeps n at 2559 or less, far from an int overflow.
    n = 0;
    while (j < pattern.size() && pattern[j].isDigit()) {
        n = n * 10 + pattern[j++].digitValue();
        if (n > kMaxWidth)
            return false;
    }
    return true;
}

// The integer digits of value rounded half away from zero, without a sign;
// values past the 64-bit range keep every digit, NaN and infinity print as
// the other conversions print them.
QString integerDigits(double value)
{
    if (!std::isfinite(value))
        return QString::number(std::fabs(value), 'g').toUpper();
    const double rounded = std::fabs(std::round(value));
    if (rounded < 9007199254740992.0)  // 2^53: every integer below is exact
        return QString::number(qint64(rounded));
    return QString::number(rounded, 'f', 0);
}

// Tells whether a negative value still shows a digit other than 0 at the printed precision, which
// decides if formatNumber() puts a minus sign before it.
bool isNegativeAfterRounding(double value, int precision)
{
    // -0.001 printed with two decimals is "0.00", without a sign.
    if (!(value < 0))
        return false;
    const QString digits = QString::number(-value, 'f', precision);
    return std::any_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
}

}  // namespace

// Replaces the first conversion of the pattern with the value and keeps the text around it. A
// pattern without a conversion returns its text alone; a malformed conversion raises Exception.
QString formatNumber(double value, const QString &pattern, const CurrencyFormat &currency)
{
    QString out;
    bool converted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // After the conversion a percent sign is ordinary text, so "%d%" prints 12 as "12%".
        // Before it, a percent sign has to be doubled to stand for itself.
        if (c != u'%' || converted) {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool leftJustify = false;
        if (j < pattern.size() && pattern[j] == u'-') {
            leftJustify = true;
            ++j;
        }
        int width = 0;
        // -1 means that no precision was given, as opposed to 0, and lets each type choose its own
        // default. "%-12.3n" is read as left-justified, width 12, precision 3, type n.
        int precision = -1;
        bool bounded = readBound(pattern, j, width);
        if (bounded && j < pattern.size() && pattern[j] == u'.') {
            ++j;
            bounded = readBound(pattern, j, precision);
        }
        if (!bounded)
            throw Exception(u"Invalid number format \"%1\": width and precision go up to %2"_s.arg(
                pattern, QString::number(kMaxWidth)));
        if (j >= pattern.size())
            throw Exception(u"Invalid number format \"%1\""_s.arg(pattern));
        const QChar type = pattern[j].toLower();
        QString text;
        if (type == u'd') {
            text = integerDigits(value);
            // For an integer the precision is a minimum number of digits. The sign is added after
            // the zeros: -42 under "%.5d" becomes "-00042".
            if (precision > 0)
                text = text.rightJustified(precision, u'0');
            if (std::round(value) < 0)
                text.prepend(u'-');
        } else if (type == u'f' || type == u'n' || type == u'm') {
            const int prec = precision < 0 ? 2 : precision;
            QString integer, fraction;
            fixedParts(value, prec, integer, fraction);
            // Type f writes a point and no groups whatever the currency format says; n and m use
            // its separators.
            const QString sep = type == u'f' ? u"."_s : currency.decimalSeparator;
            if (type != u'f')
                integer = groupThousands(integer, currency.thousandSeparator);
            QString amount = fraction.isEmpty() ? integer : integer + sep + fraction;
            if (type == u'm') {
                const QString gap = currency.spaceBetween ? u" "_s : QString();
                // The sign is put on last, in front of a leading symbol: -1234.5 under "%m" with
                // the default format becomes "1,234.50", then "$1,234.50", then "-$1,234.50".
                amount = currency.symbolBefore ? currency.symbol + gap + amount : amount + gap + currency.symbol;
            }
            text = isNegativeAfterRounding(value, prec) ? u'-' + amount : amount;
        } else if (type == u'e' || type == u'g') {
            text = QString::number(value, type.toLatin1(), precision < 0 ? 15 : precision).toUpper();
        } else {
            throw Exception(u"Invalid number format \"%1\""_s.arg(pattern));
        }
        // Width is a minimum: longer text is kept whole, not cut.
        if (text.size() < width)
            text = leftJustify ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        converted = true;
        i = j;
    }
    return out;
}

// Reads the pattern as runs of one repeated letter, ignoring case, and the length of a run picks
// the form: "d" gives 5, "dd" gives 05, and longer runs give the day's name.
QString formatDateTime(const QDateTime &value, const QString &pattern)
{
    const QDate d = value.date();
    const QTime t = value.time();
    const QLocale locale;
    QString out;
    // Set by an hour and kept across colons and blanks, this makes a following "m" or "mm" mean
    // minutes. In "dd/mm/yyyy hh:mm" the first "mm" is the month and the second the minutes. A run
    // of three or more is a month name even after an hour.
    bool afterHour = false;
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        if (c == u'"' || c == u'\'') {
            // A quote that is not closed takes the rest of the pattern as literal text; i then
            // passes the end and the loop stops.
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == lc)
            ++run;
        switch (lc.unicode()) {
        case 'd':
            if (run == 1)
                out += QString::number(d.day());
            else if (run == 2)
                out += two(d.day());
            else if (run == 3)
                out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            break;
        case 'm':
            if (afterHour && run <= 2)
                out += run == 1 ? QString::number(t.minute()) : two(t.minute());
            else if (run == 1)
                out += QString::number(d.month());
            else if (run == 2)
                out += two(d.month());
            else if (run == 3)
                out += locale.monthName(d.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(d.month(), QLocale::LongFormat);
            break;
        case 'y':
            // One or two letters give the last two digits, so 2005 prints as "05"; three or more
            // give at least four digits.
            out += run <= 2 ? two(d.year() % 100) : QString::number(d.year()).rightJustified(4, u'0');
            break;
        case 'h':
            out += run == 1 ? QString::number(t.hour()) : two(t.hour());
            break;
        case 'n':
            out += run == 1 ? QString::number(t.minute()) : two(t.minute());
            break;
        case 's':
            out += run == 1 ? QString::number(t.second()) : two(t.second());
            break;
        case 'z':
            out += run == 1 ? QString::number(t.msec()) : QString::number(t.msec()).rightJustified(3, u'0');
            break;
        default:
            out += pattern.mid(i, run);
            break;
        }
        if (lc == u'h')
            afterHour = true;
        else if (lc != u':' && lc != u' ')
            afterHour = false;
        i += run;
    }
    return out;
}

QString plainText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return SysUtils::FloatToStr(value.toDouble());
    case QMetaType::QDateTime:
        return SysUtils::DateTimeToStr(value.toDateTime());
    case QMetaType::QDate:
        return SysUtils::DateToStr(value.toDate());
    case QMetaType::QTime:
        return value.toTime().toString(SysUtils::LongTimeFormat());
    default:
        return value.toString();
    }
}

QString format(const QVariant &value, const DisplayFormat &format, const CurrencyFormat &currency, bool *applied)
{
    // Set before the null test, so a null value counts as formatted and the caller prints nothing
    // for it. It turns false only when the value falls through to plainText().
    if (applied)
        *applied = true;
    if (value.isNull() || !value.isValid())
        return QString();
    const int type = value.typeId();
    if (format.kind == DisplayFormat::Kind::DateTime) {
        // The type the variant holds decides, not what it could be converted to: a string that
        // looks like a date or a number keeps its plain text, and so does a QTime.
        if (type == QMetaType::QDateTime)
            return formatDateTime(value.toDateTime(), format.pattern);
        // A date alone is taken at midnight, so time letters in the pattern print zeros.
        if (type == QMetaType::QDate)
            return formatDateTime(QDateTime(value.toDate(), QTime(0, 0)), format.pattern);
    } else if (format.kind == DisplayFormat::Kind::Number) {
        const bool numeric = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
                             || type == QMetaType::UInt || type == QMetaType::LongLong || type == QMetaType::ULongLong
                             || type == QMetaType::Short || type == QMetaType::UShort;
        if (numeric)
            return formatNumber(value.toDouble(), format.pattern, currency);
    }
    if (applied)
        *applied = false;
    return plainText(value);
}

}  // namespace ReportFormat
