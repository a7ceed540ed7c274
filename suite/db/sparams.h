#pragma once

#include "net/appserver.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>

// A query parameter. Assigning Value infers the type only while it is
// unknown; the typed setters fix it.
class SParam : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name CONSTANT)

public:
    SParam(const QString &name, TFieldType type, QObject *params);

    const QString &Name() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    void SetDataType(TFieldType t) { m_type = t; }

    QVariant Value() const { return m_value; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    Q_INVOKABLE void SetValue(const QVariant &v);
    Q_INVOKABLE void SetAsSmallInt(qint32 v);
    Q_INVOKABLE void SetAsInteger(qint32 v);
    Q_INVOKABLE void SetAsFloat(double v);
    Q_INVOKABLE void SetAsString(const QString &v);
    Q_INVOKABLE void SetAsDateTime(const QDateTime &v);
    Q_INVOKABLE void Clear() { m_value = QVariant(); }

    SParamValue ToWire() const;

private:
    QString m_name;
    TFieldType m_type;
    QVariant m_value;
};

// A dataset's parameters, its child objects in declared order.
class SParams : public QObject
{
    Q_OBJECT

public:
    explicit SParams(QObject *dataSet);

    SParam *Add(const QString &name, TFieldType type = ftUnknown);
    int Count() const { return int(m_items.size()); }
    SParam *Items(int i) const { return m_items.at(i); }
    SParam *FindParam(const QString &name) const;
    // Raises "<Dataset>: Parameter '<n>' not found".
    SParam *ParamByName(const QString &name) const;
    QList<SParamValue> ToWire() const;

private:
    QList<SParam *> m_items;
};
