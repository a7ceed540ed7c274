/*
 * Turns command texts with :NAME parameters into engine placeholders with a matching argument
 * list, and converts values between text and the Qt types that are bound. One scanner finds the
 * parameters for both parameterNames and parseNamed; the name order parseNamed records is the
 * order in which bindValues lays out the arguments, so the two lists must stay in step. Values
 * pass through canonical, which forColumn refines for storage. The remaining helpers read and
 * write dates, numbers and repeated strings by hand for speed, and share one cache of date-times
 * per thread.
 */
#include "sqltext.h"

#include "engine.h"

#include "core/exceptions.h"
#include "core/sysutils.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace SqlText {

namespace {

// Only ASCII letters count, so an accented letter ends a name instead of becoming part of it.
bool isNameStart(QChar c)
{
    return c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetter());
}

// Digits may follow the first character but not be it: :P1 is a parameter, while the colon in
// 12:30 is plain text.
bool isNameChar(QChar c)
{
    return isNameStart(c) || (c.unicode() < 128 && c.isDigit());
}

// Calls found(position, length, name) for every :NAME of the text.
template<typename Found>
void scanParameters(const QString &text, Found found)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        // Literals and quoted identifiers are skipped whole, so a colon inside them is never taken
        // for a parameter.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // a doubled quote inside stays inside
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == c) {
                    // In 'it''s :x' the doubled quote is stepped over as a pair; ending there
                    // would expose :x as a parameter.
                    if (j + 1 < n && text.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Here j is at the closing quote, or at n when the quote is never closed. In that case
            // i becomes n + 1, which still ends the loop.
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char(':')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char(':')) {
                // Both colons must go at once: stepping over just one would make x::date yield a
                // parameter named date.
                i += 2;  // a cast, and the type name after it
                while (i < n && isNameChar(text.at(i)))
                    ++i;
            } else if (i + 1 < n && isNameStart(text.at(i + 1))) {
                qsizetype j = i + 1;
                while (j < n && isNameChar(text.at(j)))
                    ++j;
                // The reported length includes the colon, the name does not: ":ID" gives length 3
                // and "ID". parseNamed relies on this to cut out the whole parameter.
                found(i, j - i, text.mid(i + 1, j - i - 1));
                i = j;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
}

}  // namespace

// Names are compared in upper case, so :Id and :ID give a single entry.
QStringList parameterNames(const QString &text)
{
    QStringList names;
    scanParameters(text, [&](qsizetype, qsizetype, const QString &name) {
        const QString upper = name.toUpper();
        if (!names.contains(upper))
            names.append(upper);
    });
    return names;
}

// Rebuilds the text piece by piece: the stretch before each parameter is copied unchanged, then
// the engine's placeholder follows. For "a = :X or b = :x or c = :Y" the placeholders asked for
// are 1, 1 and 2, and names holds X and Y.
NamedText parseNamed(const Engine &engine, const QString &text)
{
    NamedText parsed;
    QStringList upperNames;  // index = placeholder - 1
    // End of the source text already handled; what lies between it and the next parameter is still
    // to be copied.
    qsizetype copied = 0;
    scanParameters(text, [&](qsizetype pos, qsizetype len, const QString &name) {
        const QString upper = name.toUpper();
        qsizetype index = upperNames.indexOf(upper);
        if (index < 0) {
            // Both lists grow together, so an index into one fits the other. The upper-case one is
            // for matching, the other keeps the spelling that bindValues shows in its error.
            upperNames.append(upper);
            parsed.names.append(name);
            index = upperNames.size() - 1;
        }
        parsed.text += QStringView(text).mid(copied, pos - copied);
        parsed.text += engine.placeholder(int(index) + 1);
        copied = pos + len;
    });
    // The tail after the last parameter, or the whole text when there is none.
    parsed.text += QStringView(text).mid(copied);
    return parsed;
}

// Walks the names of the text, not the request's values, so args[i] belongs to placeholder i + 1.
// Values the text does not name are ignored, and of two with the same name the first is taken.
QVariantList bindValues(const NamedText &parsed, const QList<SParamValue> &params)
{
    QVariantList args;
    args.reserve(parsed.names.size());
    for (const QString &name : parsed.names) {
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const SParamValue &p) { return SysUtils::SameName(p.name, name); });
        if (it == params.end())
            throw EServerError(QStringLiteral("No value given for parameter '%1'").arg(name));
        // A null is appended as an invalid QVariant rather than left out, which would shift the
        // later arguments.
        args.append(canonical(it->type, it->value));
    }
    return args;
}

SqlStatement bindNamed(const Engine &engine, const QString &text, const QList<SParamValue> &params)
{
    NamedText parsed = parseNamed(engine, text);
    SqlStatement st;
    st.args = bindValues(parsed, params);
    st.text = std::move(parsed.text);
    return st;
}

// The declared type decides the conversion; with ftUnknown the value's own type does, in the
// second switch.
QVariant canonical(TFieldType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // values already of the bound type, the usual case, go as they are
    switch (type) {
    case ftSmallint:
    case ftInteger:
        if (value.typeId() == QMetaType::LongLong)
            return value;
        if (value.typeId() == QMetaType::Int)
            return qlonglong(*static_cast<const int *>(value.constData()));
        return value.toLongLong();
    case ftFloat:
        if (value.typeId() == QMetaType::Double)
            return value;
        return value.toDouble();
    case ftString:
    case ftFixedChar:
        if (value.typeId() == QMetaType::QString)
            return value;
        return value.toString();
    case ftDateTime:
        // startOfDay gives the first moment that exists on that day, which is later than midnight
        // where a clock change skips it.
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().startOfDay();
        if (value.typeId() == QMetaType::QString) {
            const QDateTime dt = parseDateTime(value.toString().toUtf8());
            // Text that is no date-time is passed on as it came, not turned into a null.
            return dt.isValid() ? QVariant(dt) : value;
        }
        return value.toDateTime();
    case ftBlob:
        return value.toByteArray();
    case ftUnknown:
        break;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QDateTime:
        return value;
    case QMetaType::QByteArray:
        return value;
    default:
        return value.toString();
    }
}

// Unlike canonical, this converts text to a number only if all of it parses, and otherwise hands
// the original on.
QVariant forColumn(const SColumn &column, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (column.type) {
    case ftSmallint:
    case ftInteger:
        if (value.typeId() == QMetaType::Double) {
            const double d = value.toDouble();
            // Only a whole number becomes an integer: 3.0 is stored as 3, while 2.5 truncates to
            // 2, differs, and stays a double.
            if (d == double(qint64(d)))
                return qint64(d);
            return d;  // left for the engine to refuse or round
        }
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            // " 42 " becomes 42; "4x" fails and stays a string.
            const qlonglong v = value.toString().trimmed().toLongLong(&ok);
            return ok ? QVariant(v) : value;
        }
        return canonical(column.type, value);
    case ftFloat:
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            return ok ? QVariant(d) : value;
        }
        return canonical(column.type, value);
    case ftFixedChar: {
        // stored without its padding; read back padded, compared blank-insensitively
        QString s = value.toString();
        // Only blanks at the end are cut, so " AB  " becomes " AB".
        qsizetype end = s.size();
        while (end > 0 && s.at(end - 1) == QLatin1Char(' '))
            --end;
        s.truncate(end);
        return s;
    }
    default:
        return canonical(column.type, value);
    }
}

QString dateTimeText(const QDateTime &dt)
{
    // by hand: the formatter's pattern parsing dominates bulk loads
    const QDate d = dt.date();
    const QTime t = dt.time();
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(),
                                t.hour(), t.minute(), t.second(), t.msec());
    return QString::fromLatin1(buf, n);
}

namespace {
// Reads exactly count ASCII digits. The length is checked first, so callers may ask beyond the end
// of a short text, and out is written only on success.
bool digits(QByteArrayView t, qsizetype pos, qsizetype count, int &out)
{
    if (pos + count > t.size())
        return false;
    int v = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}
// Making a local date-time asks the C library for the zone's offset, the
// dearest step of reading a row. Lists repeat their dates (pay days, month
// ends) and a list read again repeats its stamps, so the latest ones made
// are kept, one per slot. The zone is pinned for the process, so a kept
// value stays right.
class LocalDateTimes
{
public:
    QDateTime get(QDate date, QTime time)
    {
        // Date and time merge into one count of milliseconds. The time part is always below a
        // day's length, so different moments get different keys.
        const qint64 key = date.toJulianDay() * kMSecsPerDay + time.msecsSinceStartOfDay();
        Slot &slot = m_slots[slotOf(key)];
        // The full key is compared because several keys share a slot; the newcomer replaces the
        // older one. The filled flag is needed since an unused slot already holds key 0.
        if (!slot.filled || slot.key != key) {
            slot.value = QDateTime(date, time);
            slot.key = key;
            slot.filled = true;
        }
        return slot.value;
    }

private:
    static constexpr qint64 kMSecsPerDay = 86400000;
    static constexpr int kBits = 10;
    struct Slot
    {
        qint64 key = 0;
        bool filled = false;
        QDateTime value;
    };
    // The unsigned product wraps, and the shift by 54 keeps its top ten bits: an index from 0 to
    // 1023, matching the array size.
    static size_t slotOf(qint64 key) { return size_t((quint64(key) * 0x9E3779B97F4A7C15ull) >> (64 - kBits)); }
    std::array<Slot, size_t(1) << kBits> m_slots;
};

}  // namespace

QDateTime parseDateTime(QByteArrayView t)
{
    while (!t.isEmpty() && t.back() == ' ')
        t.chop(1);
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    // The order of the tests guards the indexing: the size check must come before t[4] and t[7]
    // are read.
    if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-'
        || !digits(t, 8, 2, d))
        return {};
    qsizetype pos = 10;
    if (pos < t.size()) {
        if ((t[pos] != ' ' && t[pos] != 'T') || !digits(t, pos + 1, 2, h) || pos + 3 >= t.size() || t[pos + 3] != ':'
            || !digits(t, pos + 4, 2, mi))
            return {};
        // Past the separator, hour, colon and minute: from 10 to 16.
        pos += 6;
        if (pos < t.size() && t[pos] == ':') {
            if (!digits(t, pos + 1, 2, s))
                return {};
            pos += 3;
            if (pos < t.size() && t[pos] == '.') {
                ++pos;
                // The weight falls 100, 10, 1, then 0, so ".5" gives 500 and ".1239" gives 123.
                int scale = 100;
                while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
                    ms += (t[pos] - '0') * scale;  // digits past milliseconds are dropped
                    scale /= 10;
                    ++pos;
                }
            }
        }
        // Anything left over, such as a zone suffix, makes the text invalid.
        if (pos != t.size())
            return {};
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, ms);
    // Ranges are checked here, since digits accepts month 13 or hour 25. It must precede the
    // cache, whose key needs a real date.
    if (!date.isValid() || !time.isValid())
        return {};
    // One cache per thread, so get needs no lock.
    thread_local LocalDateTimes made;
    return made.get(date, time);
}

double parseDouble(QByteArrayView t)
{
    // m / 10^k is exact when m < 2^53 and 10^k is exact (k <= 22): one
    // rounding, the same as a full conversion's
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    qsizetype i = 0;
    const bool negative = !t.isEmpty() && t[0] == '-';
    if (negative)
        ++i;
    qint64 mantissa = 0;
    // decimals is -1 until the point is seen, then counts the digits after it. "-12.50" gives
    // mantissa 1250 and decimals 2: 1250 / 100, negated, is -12.5.
    int digits = 0, decimals = -1;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros count too. The limit keeps the mantissa below 2^53 and decimals within
            // the table of powers.
            if (++digits > 15)
                return t.toDouble();
            mantissa = mantissa * 10 + (c - '0');
            if (decimals >= 0)
                ++decimals;
        } else if (c == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return t.toDouble();
        }
    }
    if (digits == 0)
        return t.toDouble();
    const double value = double(mantissa) / kPowers[decimals > 0 ? decimals : 0];
    // The sign is applied to the double because an integer mantissa has no negative zero: "-0"
    // would lose its sign.
    return negative ? -value : value;
}

bool repeatsText(const QVariant *value, QByteArrayView bytes, qsizetype size)
{
    if (!value || value->typeId() != QMetaType::QString)
        return false;
    const QString &text = *static_cast<const QString *>(value->constData());
    // The length is settled first: "AB" with size 4 can only match "AB" and two blanks. A size
    // below the byte count adds no padding.
    if (text.size() != std::max(bytes.size(), size))
        return false;
    const QChar *c = text.constData();
    for (qsizetype k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        // Outside ASCII a byte need not be one character, so the answer is false even where the
        // texts might agree.
        if (b >= 0x80 || c[k].unicode() != b)
            return false;
    }
    for (qsizetype k = bytes.size(); k < text.size(); ++k)
        if (c[k] != QLatin1Char(' '))
            return false;
    return true;
}

// Blanks and semicolons go in whatever order they are mixed: "SELECT 1 ; " becomes "SELECT 1".
// WhereClause needs this, as a semicolon inside its brackets would break the statement.
QString trimmedStatement(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c.isSpace() || c == QLatin1Char(';'))
            --end;
        else
            break;
    }
    return text.left(end);
}

}  // namespace SqlText
