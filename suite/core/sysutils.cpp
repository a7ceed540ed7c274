#include "sysutils.h"

#include "exceptions.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <ctime>
#include <limits>

namespace SysUtils {

namespace {

bool isTrimmed(QChar c) { return c.unicode() <= 0x20; }

QString &shortDateFormatStorage()
{
    static QString format = RegionalShortDateFormat();
    return format;
}

// Whether t is a number whose integer part may carry the group separator
// between groups of three digits ("1.500.000,50" in es_CO, "1,500,000.50" in
// en_US); gives it back with the separators taken out.
bool ungroup(QString &t, QChar group, QChar decimal)
{
    if (group.isNull() || group == decimal || !t.contains(group))
        return true;
    qsizetype end = t.indexOf(decimal);
    if (end < 0)
        end = t.size();
    const qsizetype e = t.indexOf(QRegularExpression(QStringLiteral("[eE]")));
    if (e >= 0 && e < end)
        end = e;
    qsizetype digitsSinceGroup = -1;  // -1: no separator seen yet
    qsizetype leading = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = t[i];
        if (c == group) {
            if ((digitsSinceGroup < 0 && (leading < 1 || leading > 3)) || (digitsSinceGroup >= 0 && digitsSinceGroup != 3))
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
    if (digitsSinceGroup >= 0 && digitsSinceGroup != 3)
        return false;
    if (t.indexOf(group, end) >= 0)
        return false;
    t.remove(group);
    return true;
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
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        const char16_t lower = x | 0x20;
        if (lower != (y | 0x20) || lower < u'a' || lower > u'z')
            return false;
    }
    return true;
}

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
    if (i >= s.size())
        return false;
    qint64 acc = 0;
    for (; i < s.size(); ++i) {
        const int d = QChar(s[i]).isDigit() && s[i].unicode() < 128 ? s[i].unicode() - '0'
                      : (base == 16 && s[i].toLower() >= u'a' && s[i].toLower() <= u'f')
                          ? s[i].toLower().unicode() - 'a' + 10
                          : -1;
        if (d < 0 || d >= base)
            return false;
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
    if (sep != u'.') {
        if (t.contains(u'.'))
            return false;
        t.replace(sep, u'.');
    }
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return false;
    bool ok = false;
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

QString FloatToStr(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString r = QString::number(v, 'g', 15);
    const qsizetype e = r.indexOf(u'e');
    if (e >= 0) {
        // "1.5e-07" -> "1.5E-7", "1e+15" -> "1E15"
        QString mantissa = r.left(e);
        QString exponent = r.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        if (exponent.startsWith(u'-') || exponent.startsWith(u'+'))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        r = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    const QChar sep = DecimalSeparator();
    if (sep != u'.')
        r.replace(u'.', sep);
    return r;
}

void PinLocalTimeZone()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("TZ")) {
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
    return d.toString(ShortDateFormat());
}

QString DateTimeToStr(const QDateTime &dt)
{
    QString r = DateToStr(dt.date());
    if (dt.time() != QTime(0, 0))
        r += u' ' + dt.time().toString(LongTimeFormat());
    return r;
}

QDateTime StrToDateTime(const QString &s)
{
    const QString t = Trim(s);
    const auto fail = [&]() -> QDateTime {
        throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid date").arg(s));
    };
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{1,4})[^\\d\\s](\\d{1,4})(?:[^\\d\\s](\\d{1,4}))?"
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
    QList<QPair<qsizetype, char>> order = {{pd, 'd'}, {pm, 'm'}, {py, 'y'}};
    std::sort(order.begin(), order.end());
    int d = 0, mo = 0, y = 0;
    const QStringList parts = {m.captured(1), m.captured(2), m.captured(3)};
    const bool hasYear = !parts[2].isEmpty();
    int idx = 0;
    qsizetype yearDigits = 4;
    for (const auto &o : order) {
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
        int full = now / 100 * 100 + y;
        if (full > now + 50)
            full -= 100;
        else if (full <= now - 50)
            full += 100;
        y = full;
    }
    const QDate date(y, mo, d);
    if (!date.isValid())
        return fail();
    QTime time(0, 0);
    if (!m.captured(4).isEmpty()) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).isEmpty() ? 0 : m.captured(7).leftJustified(3, u'0').toInt());
        if (!time.isValid())
            return fail();
    }
    return QDateTime(date, time);
}

}  // namespace SysUtils
