#pragma once

#include "db/sclientdataset.h"
#include "db/sdatasource.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QWidget;

// Implemented by every data-aware widget, so that the navigators can tell
// which data source the focused control works on.
class IDataAware
{
public:
    virtual ~IDataAware() = default;
    virtual TDataSource *BoundDataSource() const = 0;
};

// Where an object named on a form is looked for, nearest first: from and
// each of its ancestors, then the application object (the data module lives
// there) and the top-level widgets.
QList<const QObject *> NamedObjectScopes(const QObject *from);

// The object of type T with that name: one of the scopes or a child of one.
template<typename T>
T *FindNamed(const QObject *from, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    for (const QObject *scope : NamedObjectScopes(from)) {
        if (auto *t = qobject_cast<T *>(const_cast<QObject *>(scope)); t && scope->objectName() == name)
            return t;
        if (auto *t = scope->findChild<T *>(name))
            return t;
    }
    return nullptr;
}

inline TDataSource *FindDataSource(const QObject *from, const QString &name)
{
    return FindNamed<TDataSource>(from, name);
}

// Asks whether to delete the current row; true for yes.
bool ConfirmRecordDelete(QWidget *context);

// A widget's binding to a data source and, for single-field controls, a
// field. The source may be given directly or by object name (a Designer
// dynamic property); a name is resolved as soon as the data source can be
// found, at the latest when the widget is shown.
class TWidgetDataLink : public QObject, public TDataLink
{
    Q_OBJECT

public:
    explicit TWidgetDataLink(QWidget *owner);
    ~TWidgetDataLink() override;

    // A TDataSource*, a QObject* holding one, or an object name.
    void SetSource(const QVariant &source);
    QVariant Source() const;
    void SetDataSource(TDataSource *ds);
    // Resolves a pending name first; null when there is none (yet).
    TDataSource *DataSource() const;
    SClientDataSet *DataSet() const;

    void SetFieldName(const QString &name);
    QString FieldName() const { return m_fieldName; }
    // The field of the bound dataset; null when closed or not found.
    SField *Field() const;

    // Called when a post or a move asks the control for its pending text.
    std::function<void()> onUpdateData;
    void UpdateData() override;

signals:
    // The data source or its dataset changed: connect to the new one.
    void dataSetChanged(SClientDataSet *ds);
    // What the bound row shows may differ: open/close, scroll, a change of
    // the current row, a state change.
    void recordChanged();
    void stateChanged(TDataSetState state);
    // The bound row's field took a written value (a pick, a rule, a control).
    void fieldWritten(SField *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resolve() const;
    void attach(TDataSource *ds) const;
    void connectDataSet(SClientDataSet *ds) const;

    QWidget *m_owner;
    QString m_pendingName;
    mutable QPointer<TDataSource> m_source;
    mutable QPointer<SClientDataSet> m_dataSet;
    mutable QList<QMetaObject::Connection> m_dsConnections;
    QString m_fieldName;
};
