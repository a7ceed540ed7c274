/*
 * Converts between the variants a dataset stores and the typed values its callers use. Reads fetch
 * the stored variant through the dataset and convert it by the field's declared type, with a
 * mismatch raising an error. Writes take one path: the typed setters and Clear call SetValue,
 * which passes the value through Coerce and hands the result to the dataset. Null is tested apart
 * from the conversions, so it stays distinct from zero in storage even where a numeric read
 * returns 0.
 */
#include "sfield.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "sclientdataset.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

constexpr int kDefaultTextSize = 20;

bool isText(TFieldType t)
{
    return t == ftString || t == ftFixedChar;
}

// The toolchain's Round: halves go to the even neighbour.
qint64 bankersRound(double v)
{
    // Relies on the default rounding mode of the floating point environment: 2.5 gives 2 and 3.5
    // gives 4.
    return qint64(std::nearbyint(v));
}

const QDateTime &zero()
{
    static const QDateTime z = SysUtils::ZeroDateTime();
    return z;
}

// A date-time as a number is the days since the zero date-time, with the time of day as the
// fraction: 36 hours after zero is 1.5.
double daysSinceZero(const QDateTime &dt)
{
    return double(zero().msecsTo(dt)) / 86400000.0;
}

QDateTime fromDays(double days)
{
    // Rounding to whole milliseconds keeps a fraction that falls just short in binary from losing
    // one; 1.5 days become 129600000 ms.
    return zero().addMSecs(qint64(std::llround(days * 86400000.0)));
}

}  // namespace

// A text field declared with size 0 or less gets the default size, while other types keep the size
// as declared. The key flag is added to the default provider flags, not put in their place.
SField::SField(SClientDataSet *dataSet, const QString &componentName, const SFieldDef &def, QObject *owner)
    : QObject(owner ? owner : static_cast<QObject *>(dataSet)),
      m_dataSet(dataSet),
      m_def(def),
      m_size(isText(def.type) && def.size <= 0 ? kDefaultTextSize : def.size)
{
    setObjectName(componentName);
    if (def.inKey)
        m_flags |= pfInKey;
}

SField::~SField() = default;

int SField::Index() const
{
    // The list holds non-const pointers, hence the cast; a field that is not in the list gives -1.
    return int(m_dataSet->Fields().indexOf(const_cast<SField *>(this)));
}

[[noreturn]] void SField::accessError(const char *typeName) const
{
    throw EDatabaseError(
        QStringLiteral("Cannot access field '%1' as type %2").arg(DisplayName(), QLatin1String(typeName)));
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
        return SysUtils::FloatToStr(v.toDouble());
    case ftDateTime:
        return SysUtils::DateTimeToStr(v.toDateTime());
    case ftBlob:
        // Latin-1 turns each byte into the character of the same code, so bytes that are not valid
        // text still come through one for one.
        return QString::fromLatin1(v.toByteArray());
    case ftSmallint:
    case ftInteger:
        return SysUtils::IntToStr(v.toInt());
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
    // A null amount falls through to TextOf and shows as empty, not as a zero amount.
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

// Null reads as 0 in the numeric types, and a float is rounded half to even, so 2.5 reads as 2.
// Texts are parsed; dates and blobs raise an access error.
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
        // The same day count that Coerce accepts for a date field, so a date read as a float can
        // be written back.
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
    // Numeric fields are refused here, although Coerce does take a number when a date field is
    // written.
    default:
        accessError("DateTime");
    }
}

QByteArray SField::AsBytes() const
{
    const QVariant &v = m_dataSet->read(this);
    if (v.isNull())
        return {};
    // A blob gives its raw bytes; going through AsString would encode bytes above 127 as two each.
    return m_def.type == ftBlob ? v.toByteArray() : AsString().toUtf8();
}

// Takes 64 bits so that a value too large for the field is compared before it is narrowed. 40000
// passes for ftInteger but raises for ftSmallint; both types store a plain int.
QVariant SField::checkedRange(qint64 v) const
{
    const qint64 lo = m_def.type == ftSmallint ? -32768 : std::numeric_limits<qint32>::min();
    const qint64 hi = m_def.type == ftSmallint ? 32767 : std::numeric_limits<qint32>::max();
    if (v < lo || v > hi)
        throw EConvertError(QCoreApplication::translate(
                                "CNmPrdef", "%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                .arg(v)
                                .arg(DisplayName())
                                .arg(lo)
                                .arg(hi));
    return QVariant(int(v));
}

// The field's type picks the case and the incoming variant's type picks the conversion within it.
// Blank text becomes null for numbers and dates, so emptying an edit clears the field instead of
// raising.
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
        // Dates and floats are formatted by the same routines as TextOf, so a text field receives
        // the text the source field would show through AsString.
        QString s = dateIn    ? SysUtils::DateTimeToStr(v.toDateTime())
                    : floatIn ? SysUtils::FloatToStr(v.toDouble())
                              : v.toString();
        // Only a text of no characters becomes null; one made of blanks is stored as it is, unlike
        // in the numeric and date cases.
        if (s.isEmpty())
            return QVariant();
        // Longer text is cut without an error: with size 20, a text of 25 characters keeps its
        // first 20.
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
                throw EConvertError(
                    QCoreApplication::translate("CNmPrdef", "'%1' is not a valid integer value for field '%2'")
                        .arg(s, DisplayName()));
            return checkedRange(n);
        }
        // Rounding comes before the range check, so 32767.4 still fits a smallint field and
        // 32767.6 does not.
        if (floatIn)
            return checkedRange(bankersRound(v.toDouble()));
        // A date is refused here, while a float field takes it as a day count.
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
                throw EConvertError(
                    QCoreApplication::translate("CNmPrdef", "'%1' is not a valid floating point value for field '%2'")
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
                // Replaces the parser's message with one that names the expected format. Day 31 in
                // the example cannot be read as a month, so it shows the order of the parts.
                throw EConvertError(
                    QCoreApplication::translate(
                        "CNmPrdef", "'%1' is not a valid date and time. Expected format: %2 (for example %3)")
                        .arg(s, SysUtils::ShortDateFormat(), SysUtils::DateToStr(QDate(2026, 12, 31))));
            }
        }
        if (id == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (dateIn)
            return v.toDateTime();
        // A number counts days from the zero date-time, the reverse of AsFloat. Integer variants
        // other than int and long long end in the access error below.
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
    // Coerce runs first, so a value that does not convert raises before the dataset's write is
    // called.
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
    // A variant holding an invalid date-time does not itself count as null, so it is replaced by
    // an empty one that Coerce passes on as null.
    SetValue(v.isValid() ? QVariant(v) : QVariant());
}

void SField::Clear()
{
    SetValue(QVariant());
}
