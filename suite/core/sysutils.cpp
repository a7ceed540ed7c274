/*
 * Converts integers, floating-point values, dates and times to and from text, by rules fixed here
 * and by separators and a field order taken from the locale. The Try functions report bad text
 * through their result, while StrToInt, StrToFloat and StrToDateTime raise EConvertError. The
 * short date format is state shared by the whole process: the date writers and the date reader
 * both consult it, so setting it changes both directions at once. Writers first try a fast path, a
 * parsed NumericFormat for dates or plain digits for whole numbers, and fall back to a general
 * one.
 */
#include "sysutils.h"

#include "exceptions.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <vector>

namespace SysUtils {

namespace {

// Control characters count as blanks here, but a no-break space (0xA0) does not, so Trim and
// QString::trimmed can give different results.
bool isTrimmed(QChar c)
{
    return c.unicode() <= 0x20;
}

QString &shortDateFormatStorage()
{
    // Filled from the default locale on first use and kept from then on: a later change of that
    // locale reaches the separators, which are asked for on each call, but not this format.
    static QString format = RegionalShortDateFormat();
    return format;
}

// Whether t is a number whose integer part may carry the group separator
// between groups of three digits ("1.500.000,50" in es_CO, "1,500,000.50" in
// en_US); gives it back with the separators taken out.
bool ungroup(QString &t, QChar group, QChar decimal)
{
    // With no separator in the text, or none usable in the locale, t stays as it is and counts as
    // good; the caller's pattern still judges the rest.
    if (group.isNull() || group == decimal || !t.contains(group))
        return true;
    qsizetype end = t.indexOf(decimal);
    if (end < 0)
        end = t.size();
    // An exponent ends the integer part too when it comes before any decimal point: in "1.500E3"
    // under es_CO the groups stop at the E.
    const qsizetype e = t.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    if (e >= 0 && e < end)
        end = e;
    qsizetype digitsSinceGroup = -1;  // -1: no separator seen yet
    qsizetype leading = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = t[i];
        if (c == group) {
            // The first separator needs one to three digits before it, and each later one exactly
            // three since the last: "1.500.000" passes, "1500.000" and ".500" do not.
            if ((digitsSinceGroup < 0 && (leading < 1 || leading > 3))
                || (digitsSinceGroup >= 0 && digitsSinceGroup != 3))
                return false;
            digitsSinceGroup = 0;
        } else if (c.isDigit()) {
            if (digitsSinceGroup < 0)
                ++leading;
            else
                ++digitsSinceGroup;
        } else if (i != 0 || (c != u'+' && c != u'-')) {
            return false;
        }
    }
    // The last group must be full as well. Under es_CO this refuses "1.50" instead of reading it
    // as 150.
    if (digitsSinceGroup >= 0 && digitsSinceGroup != 3)
        return false;
    if (t.indexOf(group, end) >= 0)
        return false;
    t.remove(group);
    return true;
}

// A report converts every amount and date it prints, and a grid every cell
// it paints: the common shapes are written here without the general
// formatters, with the same texts.

// A date or time format made only of numeric fields and separators, read
// once per format. The field letters are given in the order of the values
// written; 'y' takes two or four digits, the others one or two. A format
// with any other letter or a quote is not simple and is left to Qt.
class NumericFormat
{
public:
    // Splits the format into runs of one repeated character. "dd/MM/yyyy" becomes slot 0 width 2,
    // "/", slot 1 width 2, "/", slot 2 width 4; write then walks these pieces without looking at
    // the format again.
    void read(const QString &format, const char16_t (&letters)[3])
    {
        // Stored before the parse, so that a format found not to be simple is remembered too and
        // is not parsed again on the next call.
        m_source = format;
        m_pieces.clear();
        m_simple = true;
        for (qsizetype i = 0; i < format.size();) {
            const char16_t c = format[i].unicode();
            qsizetype run = 1;
            while (i + run < format.size() && format[i + run] == c)
                ++run;
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (c == u'\'' || (letter && !isField(c, run, letters))) {
                m_simple = false;
                return;
            }
            if (letter) {
                const int slot = c == letters[0] ? 0 : c == letters[1] ? 1 : 2;
                m_pieces.push_back({slot, int(run), {}});
            } else if (!m_pieces.empty() && m_pieces.back().slot < 0) {
                // Neighbouring separators such as a comma and a blank are different runs, but are
                // joined into one literal piece.
                m_pieces.back().literal.append(format.mid(i, run));
            } else {
                m_pieces.push_back({-1, 0, format.mid(i, run)});
            }
            i += run;
        }
    }

    // A null QString equals an empty one, so the null test keeps a fresh object from claiming it
    // has already read an empty format.
    bool reads(const QString &format) const { return m_source == format && !m_source.isNull(); }
    bool simple() const { return m_simple; }

    using Text = QVarLengthArray<char16_t, 40>;

    // Needs values from 0 to 9999, since each digit is computed by itself. 2026 at width 4 writes
    // "20", is cut to 26 and writes "26"; at width 2 only "26" remains. At width 1, 7 gives "7"
    // and 12 gives "12".
    void write(Text &text, const int (&values)[3]) const
    {
        for (const Piece &p : m_pieces) {
            if (p.slot < 0) {
                text.append(reinterpret_cast<const char16_t *>(p.literal.constData()), p.literal.size());
                continue;
            }
            int v = values[p.slot];
            if (p.width == 4) {
                text.append(char16_t(u'0' + v / 1000));
                text.append(char16_t(u'0' + v / 100 % 10));
                v %= 100;
            } else if (p.width == 2 && v >= 100) {
                v %= 100;  // two-digit year
            }
            if (p.width >= 2 || v >= 10)
                text.append(char16_t(u'0' + v / 10));
            text.append(char16_t(u'0' + v % 10));
        }
    }

private:
    // The year letter is settled first, so that a single y or a run of three makes the format not
    // simple. In a time format, where y is no field, it is refused as well.
    static bool isField(char16_t c, qsizetype run, const char16_t (&letters)[3])
    {
        if (c == u'y')
            return c == letters[2] && (run == 2 || run == 4);
        return (c == letters[0] || c == letters[1] || c == letters[2]) && run <= 2;
    }

    struct Piece
    {
        int slot;  // -1: literal text
        int width;
        QString literal;
    };
    QString m_source;
    std::vector<Piece> m_pieces;
    bool m_simple = false;
};

// The short date format as a numeric format, or null when it is not one.
const NumericFormat *numericDateFormat()
{
    // One parsed copy per thread. The pointer handed out stays good until a call on the same
    // thread finds a changed format and reads it into the same object.
    thread_local NumericFormat format;
    const QString &text = shortDateFormatStorage();
    if (!format.reads(text))
        format.read(text, {u'd', u'M', u'y'});
    return format.simple() ? &format : nullptr;
}

const NumericFormat *numericTimeFormat()
{
    // Kept apart from the date's object, so DateTimeToStr can hold both pointers at the same time.
    thread_local NumericFormat format;
    const QString text = LongTimeFormat();
    if (!format.reads(text))
        format.read(text, {u'H', u'm', u's'});
    return format.simple() ? &format : nullptr;
}

// Years the numeric date fields can write: four digits at most.
bool writableDate(const QDate &d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

// The order day, month, year must match the letters numericDateFormat passes to read, because
// slots are plain indexes into it.
void writeDate(NumericFormat::Text &text, const NumericFormat &format, const QDate &d)
{
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    format.write(text, {day, month, year});
}

QString textOf(const NumericFormat::Text &text)
{
    return QStringView(text.constData(), text.size()).toString();
}

void appendLatin1(QString &out, const char *from, const char *to)
{
    for (; from < to; ++from)
        out.append(QLatin1Char(*from));
}

// The general format with 15 significant digits: fixed notation when the
// decimal exponent lies in [-5, 15), scientific ("1.5E-7", "1E15") outside.
QString generalFloatText(double v, QChar separator)
{
    // d.dddddddddddddde[+-]xx: 15 digits rounded as QString::number rounds
    // them, exact halves upwards, as this conversion always wrote them
    const QByteArray scientific = QByteArray::number(v, 'e', 14);
    const char *p = scientific.constData();
    const char *end = p + scientific.size();
    QString out;
    if (*p == '-') {
        out.append(u'-');
        ++p;
    }
    char digits[15];
    int n = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.' && n < int(std::size(digits)))
            digits[n++] = *p;
    }
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over: "e+03" is read
    // from the 0, "e-07" from the minus.
    if (p < end)
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // Trailing zeros are dropped, but one digit always stays.
    while (n > 1 && digits[n - 1] == '0')
        --n;

    if (exponent < -5 || exponent >= 15) {
        out.append(QLatin1Char(digits[0]));
        if (n > 1) {
            out.append(separator);
            appendLatin1(out, digits + 1, digits + n);
        }
        out.append(u'E');
        out.append(QString::number(exponent));
    } else if (exponent < 0) {
        // 0.00015 arrives as digits 15 and exponent -4: three zeros follow the separator, then the
        // digits.
        out.append(u'0');
        out.append(separator);
        out.append(QString(-exponent - 1, u'0'));
        appendLatin1(out, digits, digits + n);
    } else {
        // 1234.5 has exponent 3, so four digits stand before the separator and "5" after it. Zeros
        // are filled in when rounding left fewer digits: 99999999999999.99 becomes the single
        // digit 1 with exponent 14, followed by fourteen zeros.
        const int whole = exponent + 1;
        appendLatin1(out, digits, digits + std::min(n, whole));
        if (n < whole)
            out.append(QString(whole - n, u'0'));
        if (n > whole) {
            out.append(separator);
            appendLatin1(out, digits + whole, digits + n);
        }
    }
    return out;
}

}  // namespace

QString Trim(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b]))
        ++b;
    while (e > b && isTrimmed(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

QString TrimLeft(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && isTrimmed(s[b]))
        ++b;
    return s.mid(b);
}

QString TrimRight(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isTrimmed(s[e - 1]))
        --e;
    return s.left(e);
}

QString UpperCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return r;
}

bool SameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;  // folding maps each code unit to one code unit
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // A character beyond ASCII can still fold to an ASCII letter, as the Kelvin sign does to
        // k, so the full comparison decides for the whole text.
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        // Setting bit 0x20 turns "A" into "a", but also "@" into a backquote; the range test keeps
        // such pairs of non-letters apart.
        const char16_t lower = x | 0x20;
        if (lower != (y | 0x20) || lower < u'a' || lower > u'z')
            return false;
    }
    return true;
}

// value is written only on success. Trailing blanks are refused, as is every other character that
// is not a digit of the base.
bool TryStrToInt(const QString &s, qint32 &value)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
        base = 16;
        ++i;
    }
    // A sign or a hex prefix with nothing after it is not a number.
    if (i >= s.size())
        return false;
    qint64 acc = 0;
    for (; i < s.size(); ++i) {
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII before
        // subtracting '0'.
        const int d = QChar(s[i]).isDigit() && s[i].unicode() < 128 ? s[i].unicode() - '0'
                      : (base == 16 && s[i].toLower() >= u'a' && s[i].toLower() <= u'f')
                          ? s[i].toLower().unicode() - 'a' + 10
                          : -1;
        if (d < 0 || d >= base)
            return false;
        // The bound is one above the largest qint32 so that "-2147483648" gets through before its
        // sign is applied; the range check below then refuses the same digits without the minus.
        // Stopping here also keeps acc from overflowing on long input. "$FFFFFFFF" is refused, not
        // wrapped to -1.
        acc = acc * base + d;
        if (acc > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        acc = -acc;
    if (acc < std::numeric_limits<qint32>::min() || acc > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(acc);
    return true;
}

qint32 StrToInt(const QString &s)
{
    qint32 v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid integer value").arg(s));
    return v;
}

bool TryStrToFloat(const QString &s, double &value)
{
    QString t = s.trimmed();
    if (t.isEmpty())
        return false;
    const QChar sep = DecimalSeparator();
    if (!ungroup(t, GroupSeparator(), sep))
        return false;
    // Once the groups are gone, a point left over is no decimal mark in this locale and must be
    // refused before the real one is turned into a point.
    if (sep != u'.') {
        if (t.contains(u'.'))
            return false;
        t.replace(sep, u'.');
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return false;
    bool ok = false;
    // value is overwritten even when the conversion fails, as for "1E999", so callers must test
    // the result before using it.
    value = t.toDouble(&ok);
    return ok;
}

double StrToFloat(const QString &s)
{
    double v = 0;
    if (!TryStrToFloat(s, v))
        throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid floating point value").arg(s));
    return v;
}

QString IntToStr(qint64 v)
{
    // Room for the 19 digits of the largest magnitude and a sign, filled from the end.
    char16_t digits[20];
    qsizetype at = std::size(digits);
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and -v would
    // overflow.
    quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
    do {
        digits[--at] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        digits[--at] = u'-';
    return QStringView(digits + at, qsizetype(std::size(digits)) - at).toString();
}

QString FloatToStr(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // A whole amount below 10^15 is its digits: no separator, no exponent;
    // negative zero is "0".
    if (std::abs(v) < 1e15 && v == std::trunc(v))
        return IntToStr(qint64(v));
    return generalFloatText(v, DecimalSeparator());
}

void PinLocalTimeZone()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("TZ")) {
        // The leading colon marks the value as the name of a zone file; tzset then makes the C
        // library take it up. A zone already named in TZ is kept.
        qputenv("TZ", ":/etc/localtime");
        tzset();
    }
#endif
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool IsZeroDateTime(const QDateTime &dt)
{
    return dt == ZeroDateTime();
}

QString ShortDateFormat()
{
    return shortDateFormatStorage();
}

void SetShortDateFormat(const QString &qtPattern)
{
    shortDateFormatStorage() = qtPattern;
}

QString LongTimeFormat()
{
    return QStringLiteral("HH:mm:ss");
}

QString RegionalShortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (format.isEmpty() || format.contains(QLatin1String("MMM")))
        return QStringLiteral("dd/MM/yyyy");
    // "d/MM/yy" -> "d/MM/yyyy": a run of exactly two y's becomes four
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    // The look-around leaves a "yyyy" alone, which would otherwise be doubled.
    format.replace(twoDigitYear, QStringLiteral("yyyy"));
    return format;
}

QChar GroupSeparator()
{
    const QString g = QLocale().groupSeparator();
    return g.size() == 1 ? g.front() : QChar();
}

QString FormatAmount(double v)
{
    return QLocale().toString(v, 'f', 2);
}

QChar DecimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QChar(u'.') : p.front();
}

QString DateToStr(const QDate &d)
{
    // An invalid date, or a year outside 1 to 9999, goes to Qt's own formatter, as does a format
    // that is not simple.
    const NumericFormat *format = writableDate(d) ? numericDateFormat() : nullptr;
    if (!format)
        return d.toString(ShortDateFormat());
    NumericFormat::Text text;
    writeDate(text, *format, d);
    return textOf(text);
}

QString DateTimeToStr(const QDateTime &dt)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    // Compared to the millisecond: half a second past midnight still gets its time part, written
    // "00:00:00".
    const bool midnight = time == QTime(0, 0);
    const NumericFormat *dateFormat = writableDate(date) ? numericDateFormat() : nullptr;
    const NumericFormat *timeFormat = midnight ? nullptr : numericTimeFormat();
    if (!dateFormat || (!midnight && !timeFormat)) {
        QString r = date.toString(ShortDateFormat());
        if (!midnight)
            r += u' ' + time.toString(LongTimeFormat());
        return r;
    }
    NumericFormat::Text text;
    writeDate(text, *dateFormat, date);
    if (!midnight) {
        text.append(u' ');
        timeFormat->write(text, {time.hour(), time.minute(), time.second()});
    }
    return textOf(text);
}

QDateTime StrToDateTime(const QString &s)
{
    const QString t = Trim(s);
    // Always throws, quoting the text as it was passed; the return type only lets callers write
    // "return fail()".
    const auto fail = [&]() -> QDateTime {
        throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid date").arg(s));
    };
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{1,4})[/.\\-](\\d{1,4})(?:[/.\\-](\\d{1,4}))?"
                       "(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?)?$"));
    const auto m = shape.match(t);
    if (!m.hasMatch())
        return fail();
    // ISO 8601 ("2026-12-15") reads in any regional format: no regional
    // format begins with a four-digit day or month.
    const bool iso = m.captured(1).size() == 4 && !m.captured(3).isEmpty() && t.at(m.capturedEnd(1)) == u'-'
                     && t.at(m.capturedEnd(2)) == u'-';

    // Field order comes from the short date format: y/m/d, m/d/y or d/m/y.
    const QString fmt = iso ? QStringLiteral("yyyy-MM-dd") : ShortDateFormat();
    const qsizetype pd = fmt.indexOf(u'd'), pm = fmt.indexOf(u'M'), py = fmt.indexOf(u'y');
    // Sorting by position in the format gives the order in which the captured parts are read:
    // "M/d/yyyy" yields month, day, year.
    QList<QPair<qsizetype, char>> order = {{pd, 'd'}, {pm, 'm'}, {py, 'y'}};
    std::sort(order.begin(), order.end());
    int d = 0, mo = 0, y = 0;
    const QStringList parts = {m.captured(1), m.captured(2), m.captured(3)};
    const bool hasYear = !parts[2].isEmpty();
    int idx = 0;
    qsizetype yearDigits = 4;
    for (const auto &o : order) {
        // Without a year its place is skipped, so the two parts go to day and month in the
        // format's order, and the current year is filled in below.
        if (o.second == 'y' && !hasYear)
            continue;
        const QString &part = parts[idx++];
        if (o.second == 'y')
            yearDigits = part.size();
        (o.second == 'd' ? d : o.second == 'm' ? mo : y) = part.toInt();
    }
    if (!hasYear) {
        y = QDate::currentDate().year();
    } else if (yearDigits <= 2) {
        // Two-digit years fall within 50 years of the current one.
        const int now = QDate::currentDate().year();
        // The current century is tried first. In 2026, "76" stays 2076, while "77" gives 2077,
        // more than 50 years ahead, and becomes 1977. Late in a century the other branch applies:
        // in 2080, "25" becomes 2125. Years of three or four digits are taken as written.
        int full = now / 100 * 100 + y;
        if (full > now + 50)
            full -= 100;
        else if (full <= now - 50)
            full += 100;
        y = full;
    }
    // The pattern only limits the number of digits; this is what refuses a 31 February or a month
    // 13.
    const QDate date(y, mo, d);
    if (!date.isValid())
        return fail();
    QTime time(0, 0);
    if (!m.captured(4).isEmpty()) {
        // Seconds left out convert to 0. The fraction is padded on the right, so ".5" is 500
        // milliseconds and not 5.
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, u'0').toInt());
        if (!time.isValid())
            return fail();
    }
    return QDateTime(date, time);
}

}  // namespace SysUtils
