/*
 * Holds the named parameters of a dataset and turns them into the list of name, type and value
 * that is sent. A parameter's type comes from its declaration, from a typed setter or, while still
 * unknown, from the first value that reveals it. The list keeps the order in which parameters were
 * added.
 */
#include "sparams.h"

#include "core/exceptions.h"

namespace {

TFieldType typeOfVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        return ftString;
    // An empty variant ends here too, so setting null on an untyped parameter leaves its type open
    // for a later value.
    default:
        return ftUnknown;
    }
}

}  // namespace

SParam::SParam(const QString &name, TFieldType type, QObject *params) : QObject(params), m_name(name), m_type(type)
{
    setObjectName(name);
}

void SParam::SetValue(const QVariant &v)
{
    // A known type is kept and the value is not converted: an ftFloat parameter given the int 5
    // stays ftFloat and holds an int.
    if (m_type == ftUnknown)
        m_type = typeOfVariant(v);
    m_value = v;
}

void SParam::SetAsSmallInt(qint32 v)
{
    // Set outright, since the value is held as an int and would otherwise be typed as ftInteger.
    m_type = ftSmallint;
    m_value = v;
}

void SParam::SetAsInteger(qint32 v)
{
    m_type = ftInteger;
    m_value = v;
}

void SParam::SetAsFloat(double v)
{
    m_type = ftFloat;
    m_value = v;
}

void SParam::SetAsString(const QString &v)
{
    m_type = ftString;
    m_value = v;
}

void SParam::SetAsDateTime(const QDateTime &v)
{
    m_type = ftDateTime;
    m_value = v;
}

SParamValue SParam::ToWire() const
{
    return {m_name, m_type, m_value};
}

SParams::SParams(QObject *dataSet) : QObject(dataSet)
{
    setObjectName(QStringLiteral("Params"));
}

SParam *SParams::Add(const QString &name, TFieldType type)
{
    // The list is the QObject parent and so deletes the parameter. Names are not checked for
    // duplicates; lookups return the first match.
    auto *p = new SParam(name, type, this);
    m_items.append(p);
    return p;
}

SParam *SParams::FindParam(const QString &name) const
{
    for (SParam *p : m_items) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return nullptr;
}

SParam *SParams::ParamByName(const QString &name) const
{
    if (SParam *p = FindParam(name))
        return p;
    // The parent is the dataset, whose object name opens the message.
    throw EDatabaseError(
        QStringLiteral("%1: Parameter '%2' not found").arg(parent() ? parent()->objectName() : QString(), name));
}

QList<SParamValue> SParams::ToWire() const
{
    QList<SParamValue> r;
    r.reserve(m_items.size());
    for (SParam *p : m_items)
        r.append(p->ToWire());
    return r;
}
