#pragma once

#include "net/fieldtype.h"

#include <QDateTime>
#include <QObject>
#include <QVariant>

#include <functional>

class SClientDataSet;
class SField;

using TFieldNotifyEvent = std::function<void(SField *)>;

enum TFieldKind : quint8 { fkData, fkCalculated };

// How a field takes part in the statements the server writes.
enum TProviderFlag : quint8 {
    pfInUpdate = 0x1,
    pfInWhere = 0x2,
    pfInKey = 0x4,
};
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

// Everything that defines a field, for declaring a dataset's layout.
struct SFieldDef
{
    QString fieldName;
    TFieldType type = ftString;
    int size = 0;  // text fields; 0 means the default of 20
    bool required = false;
    QString label;  // empty: the field name is shown
    TFieldKind kind = fkData;
    bool visible = true;
    bool inKey = false;
};

// A field of a client dataset. It holds no value of its own: reads and
// writes go to the dataset's active record.
class SField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName CONSTANT)
    Q_PROPERTY(int Size READ Size CONSTANT)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(QString DisplayLabel READ DisplayLabel WRITE SetDisplayLabel)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(bool Calculated READ Calculated CONSTANT)
    Q_PROPERTY(bool InKey READ InKey CONSTANT)
    Q_PROPERTY(bool Currency READ Currency WRITE SetCurrency)

public:
    // owner is the QObject the field is published under (the data module);
    // null makes the dataset its owner.
    SField(SClientDataSet *dataSet, const QString &componentName, const SFieldDef &def, QObject *owner = nullptr);
    ~SField() override;

    SClientDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_def.fieldName; }
    TFieldType DataType() const { return m_def.type; }
    int Size() const { return m_size; }
    bool Required() const { return m_def.required; }
    void SetRequired(bool r) { m_def.required = r; }
    QString DisplayLabel() const { return m_def.label; }
    void SetDisplayLabel(const QString &l) { m_def.label = l; }
    QString DisplayName() const { return m_def.label.isEmpty() ? m_def.fieldName : m_def.label; }
    bool Visible() const { return m_def.visible; }
    void SetVisible(bool v) { m_def.visible = v; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool r) { m_readOnly = r; }
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }
    // An amount: shown grouped, with two decimals, in the regional format.
    bool Currency() const { return m_currency; }
    void SetCurrency(bool c) { m_currency = c; }
    TFieldKind FieldKind() const { return m_def.kind; }
    bool Calculated() const { return m_def.kind == fkCalculated; }
    bool InKey() const { return m_def.inKey; }
    TProviderFlags ProviderFlags() const { return m_flags; }
    void SetProviderFlags(TProviderFlags f) { m_flags = f; }
    // Position in the dataset's field list.
    int Index() const;

    // Reads of the active record. An empty value reads as 0, 0.0, empty
    // text or the zero date-time; a text that does not convert raises.
    Q_INVOKABLE bool IsNull() const;
    Q_INVOKABLE QVariant Value() const;
    Q_INVOKABLE QString AsString() const;
    Q_INVOKABLE qint32 AsInteger() const;
    Q_INVOKABLE double AsFloat() const;
    Q_INVOKABLE QDateTime AsDateTime() const;
    Q_INVOKABLE QByteArray AsBytes() const;

    // Writes into the record being edited (or, for calculated fields, the
    // record being calculated). Each write runs OnValidate first.
    Q_INVOKABLE void SetValue(const QVariant &v);
    Q_INVOKABLE void SetAsString(const QString &s);
    Q_INVOKABLE void SetAsInteger(qint32 v);
    Q_INVOKABLE void SetAsFloat(double v);
    Q_INVOKABLE void SetAsDateTime(const QDateTime &v);
    Q_INVOKABLE void Clear();

    // Converts v to what this field stores, or raises the conversion error
    // the clerk sees. Null stays null.
    QVariant Coerce(const QVariant &v) const;
    // The text of a stored value, as AsString gives it.
    QString TextOf(const QVariant &stored) const;
    // What grids and edits show of a stored value: amounts grouped with two
    // decimals, fixed-length texts without their blank padding. The rules
    // read AsString; what is typed back converts to the same value.
    QString DisplayTextOf(const QVariant &stored) const;
    Q_INVOKABLE QString DisplayText() const;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

private:
    friend class SClientDataSet;
    [[noreturn]] void accessError(const char *typeName) const;
    QVariant checkedRange(qint64 v) const;

    SClientDataSet *m_dataSet;
    SFieldDef m_def;
    int m_size;
    bool m_readOnly = false;
    bool m_currency = false;
    int m_tag = 0;
    TProviderFlags m_flags = TProviderFlags(pfInUpdate) | pfInWhere;
    int m_column = -1;    // data fields: index in the server's row
    int m_calcSlot = -1;  // calculated fields: index in the calculated values
};
