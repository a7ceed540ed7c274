#include "sfield.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "sclientdataset.h"

#include <QCoreApplication>
#include <QVarLengthArray>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kDefaultTextSize = 20;

bool isText(TFieldType t) { return t == ftString || t == ftFixedChar; }

// The toolchain's Round: halves go to the even neighbour.
qint64 bankersRound(double v)
{
    return qint64(std::nearbyint(v));
}

const QDateTime &zero()
{
    static const QDateTime z = SysUtils::ZeroDateTime();
    return z;
}

double daysSinceZero(const QDateTime &dt)
{
    return double(zero().msecsTo(dt)) / 86400000.0;
}

QDateTime fromDays(double days)
{
    return zero().addMSecs(qint64(std::llround(days * 86400000.0)));
}

// The texts of stored values are those of SysUtils; a report converts every
// amount and date it prints, so the common shapes are written here without
// the general formatters.

// As QString::number writes it, without the locale machinery.
QString integerText(qint64 v)
{
    char16_t digits[20];
    qsizetype at = std::size(digits);
    quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
    do {
        digits[--at] = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        digits[--at] = u'-';
    return QStringView(digits + at, qsizetype(std::size(digits)) - at).toString();
}

// A whole amount below 10^15 prints as its digits: no separator, no exponent.
QString floatText(double v)
{
    if (std::abs(v) < 1e15 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
        return integerText(qint64(v));
    return SysUtils::FloatToStr(v);
}

// A date or time format made only of numeric fields and separators, read
// once per format. The field letters are given in the order of the values
// written; 'y' takes two or four digits, the others one or two. A format
// with any other letter or a quote is not simple and is left to Qt.
class NumericFormat
{
public:
    void read(const QString &format, const char16_t (&letters)[3])
    {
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
                m_pieces.back().literal.append(format.mid(i, run));
            } else {
                m_pieces.push_back({-1, 0, format.mid(i, run)});
            }
            i += run;
        }
    }

    bool reads(const QString &format) const { return m_source == format && !m_source.isNull(); }
    bool simple() const { return m_simple; }

    using Text = QVarLengthArray<char16_t, 40>;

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

QString dateTimeText(const QDateTime &dt)
{
    const QDate date = dt.date();
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    thread_local NumericFormat dateFormat, timeFormat;
    const QString dateFormatText = SysUtils::ShortDateFormat();
    if (!dateFormat.reads(dateFormatText))
        dateFormat.read(dateFormatText, {u'd', u'M', u'y'});
    if (!date.isValid() || year < 1 || year > 9999 || !dateFormat.simple())
        return SysUtils::DateTimeToStr(dt);
    const QTime time = dt.time();
    const bool midnight = time == QTime(0, 0);
    if (!midnight) {
        const QString timeFormatText = SysUtils::LongTimeFormat();
        if (!timeFormat.reads(timeFormatText))
            timeFormat.read(timeFormatText, {u'H', u'm', u's'});
        if (!timeFormat.simple())
            return SysUtils::DateTimeToStr(dt);
    }
    NumericFormat::Text text;
    dateFormat.write(text, {day, month, year});
    if (!midnight) {
        text.append(u' ');
        timeFormat.write(text, {time.hour(), time.minute(), time.second()});
    }
    return QStringView(text.constData(), text.size()).toString();
}

}  // namespace

SField::SField(SClientDataSet *dataSet, const QString &componentName, const SFieldDef &def, QObject *owner)
    : QObject(owner ? owner : static_cast<QObject *>(dataSet)), m_dataSet(dataSet), m_def(def),
      m_size(isText(def.type) && def.size <= 0 ? kDefaultTextSize : def.size)
{
    setObjectName(componentName);
    if (def.inKey)
        m_flags |= pfInKey;
}

SField::~SField() = default;

int SField::Index() const
{
    return int(m_dataSet->Fields().indexOf(const_cast<SField *>(this)));
}

[[noreturn]] void SField::accessError(const char *typeName) const
{
    throw EDatabaseError(QStringLiteral("Cannot access field '%1' as type %2")
                             .arg(DisplayName(), QLatin1String(typeName)));
}

bool SField::IsNull() const
{
    const QVariant &v = m_dataSet->read(this);
    return !v.isValid() || v.isNull();
}

QVariant SField::Value() const
{
    return m_dataSet->read(this);
}

QString SField::TextOf(const QVariant &v) const
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (m_def.type) {
    case ftFloat:
        return floatText(v.toDouble());
    case ftDateTime:
        return dateTimeText(v.toDateTime());
    case ftBlob:
        return QString::fromLatin1(v.toByteArray());
    case ftSmallint:
    case ftInteger:
        return integerText(v.toInt());
    default:
        return v.toString();
    }
}

QString SField::AsString() const
{
    return TextOf(m_dataSet->read(this));
}

QString SField::DisplayTextOf(const QVariant &v) const
{
    if (m_currency && m_def.type == ftFloat && v.isValid() && !v.isNull())
        return SysUtils::FormatAmount(v.toDouble());
    if (m_def.type == ftFixedChar)
        return SysUtils::TrimRight(TextOf(v));
    return TextOf(v);
}

QString SField::DisplayText() const
{
    return DisplayTextOf(m_dataSet->read(this));
}

qint32 SField::AsInteger() const
{
    const QVariant &v = m_dataSet->read(this);
    switch (m_def.type) {
    case ftSmallint:
    case ftInteger:
        return v.isNull() ? 0 : v.toInt();
    case ftFloat:
        return v.isNull() ? 0 : qint32(bankersRound(v.toDouble()));
    case ftString:
    case ftFixedChar:
        return SysUtils::StrToInt(v.toString());
    default:
        accessError("Integer");
    }
}

double SField::AsFloat() const
{
    const QVariant &v = m_dataSet->read(this);
    switch (m_def.type) {
    case ftSmallint:
    case ftInteger:
    case ftFloat:
        return v.isNull() ? 0.0 : v.toDouble();
    case ftDateTime:
        return v.isNull() ? 0.0 : daysSinceZero(v.toDateTime());
    case ftString:
    case ftFixedChar:
        return SysUtils::StrToFloat(v.toString());
    default:
        accessError("Float");
    }
}

QDateTime SField::AsDateTime() const
{
    const QVariant &v = m_dataSet->read(this);
    switch (m_def.type) {
    case ftDateTime:
        return v.isNull() ? zero() : v.toDateTime();
    case ftString:
    case ftFixedChar:
        return SysUtils::StrToDateTime(v.toString());
    default:
        accessError("DateTime");
    }
}

QByteArray SField::AsBytes() const
{
    const QVariant &v = m_dataSet->read(this);
    if (v.isNull())
        return {};
    return m_def.type == ftBlob ? v.toByteArray() : AsString().toUtf8();
}

QVariant SField::checkedRange(qint64 v) const
{
    const qint64 lo = m_def.type == ftSmallint ? -32768 : std::numeric_limits<qint32>::min();
    const qint64 hi = m_def.type == ftSmallint ? 32767 : std::numeric_limits<qint32>::max();
    if (v < lo || v > hi)
        throw EConvertError(QCoreApplication::translate("CNmPrdef", "%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                .arg(v)
                                .arg(DisplayName())
                                .arg(lo)
                                .arg(hi));
    return QVariant(int(v));
}

QVariant SField::Coerce(const QVariant &v) const
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    const int id = v.typeId();
    const bool textIn = id == QMetaType::QString || id == QMetaType::QChar;
    const bool dateIn = id == QMetaType::QDateTime || id == QMetaType::QDate;
    const bool floatIn = id == QMetaType::Double || id == QMetaType::Float;

    switch (m_def.type) {
    case ftString:
    case ftFixedChar: {
        QString s = dateIn ? SysUtils::DateTimeToStr(v.toDateTime())
                    : floatIn ? SysUtils::FloatToStr(v.toDouble())
                              : v.toString();
        if (s.isEmpty())
            return QVariant();
        if (s.size() > m_size)
            s.truncate(m_size);
        return s;
    }
    case ftSmallint:
    case ftInteger: {
        if (textIn) {
            const QString s = v.toString();
            if (SysUtils::Trim(s).isEmpty())
                return QVariant();
            qint32 n = 0;
            if (!SysUtils::TryStrToInt(s, n))
                throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid integer value for field '%2'")
                                        .arg(s, DisplayName()));
            return checkedRange(n);
        }
        if (floatIn)
            return checkedRange(bankersRound(v.toDouble()));
        if (dateIn)
            accessError("Integer");
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            accessError("Integer");
        return checkedRange(n);
    }
    case ftFloat: {
        if (textIn) {
            const QString s = v.toString();
            if (SysUtils::Trim(s).isEmpty())
                return QVariant();
            double d = 0;
            if (!SysUtils::TryStrToFloat(s, d))
                throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid floating point value for field '%2'")
                                        .arg(s, DisplayName()));
            return d;
        }
        if (dateIn)
            return daysSinceZero(v.toDateTime());
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            accessError("Float");
        return d;
    }
    case ftDateTime: {
        if (textIn) {
            const QString s = v.toString();
            if (SysUtils::Trim(s).isEmpty())
                return QVariant();
            try {
                return SysUtils::StrToDateTime(s);
            } catch (const EConvertError &) {
                throw EConvertError(
                    QCoreApplication::translate("CNmPrdef",
                                                "'%1' is not a valid date and time. Expected format: %2 (for example %3)")
                        .arg(s, SysUtils::ShortDateFormat(), SysUtils::DateToStr(QDate(2026, 12, 31))));
            }
        }
        if (id == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (dateIn)
            return v.toDateTime();
        if (floatIn || id == QMetaType::Int || id == QMetaType::LongLong)
            return fromDays(v.toDouble());
        accessError("DateTime");
    }
    case ftBlob:
        return textIn ? v.toString().toUtf8() : v.toByteArray();
    case ftUnknown:
        break;
    }
    return v;
}

void SField::SetValue(const QVariant &v)
{
    m_dataSet->write(this, Coerce(v));
}

void SField::SetAsString(const QString &s)
{
    SetValue(QVariant(s));
}

void SField::SetAsInteger(qint32 v)
{
    SetValue(QVariant(v));
}

void SField::SetAsFloat(double v)
{
    SetValue(QVariant(v));
}

void SField::SetAsDateTime(const QDateTime &v)
{
    SetValue(v.isValid() ? QVariant(v) : QVariant());
}

void SField::Clear()
{
    SetValue(QVariant());
}
