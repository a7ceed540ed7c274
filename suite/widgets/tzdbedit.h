#pragma once

#include "tdatalink.h"

#include <QLineEdit>

// A line edit bound to one field of a data source's dataset. It shows the
// field's text; typing puts the dataset into editing (when the data source
// allows it) and the text reaches the field when the edit is left, or when
// a post or a move asks for it. A refused value keeps what was typed and
// shows the rule's message.
class TZDBEdit : public QLineEdit, public IDataAware
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSource READ DataSourceProperty WRITE SetDataSourceProperty)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(TEditCharCase CharCase READ CharCase WRITE SetCharCase)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
    Q_ENUM(TEditCharCase)

    explicit TZDBEdit(QWidget *parent = nullptr);
    ~TZDBEdit() override;

    QVariant DataSourceProperty() const { return m_link->Source(); }
    void SetDataSourceProperty(const QVariant &v) { m_link->SetSource(v); }
    void SetDataSource(TDataSource *ds) { m_link->SetDataSource(ds); }
    TDataSource *DataSource() const { return m_link->DataSource(); }
    TDataSource *BoundDataSource() const override { return DataSource(); }
    QString DataField() const { return m_link->FieldName(); }
    void SetDataField(const QString &f) { m_link->SetFieldName(f); }
    SField *Field() const { return m_link->Field(); }

    TEditCharCase CharCase() const { return m_charCase; }
    void SetCharCase(TEditCharCase c);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool r);

    // True while the edit holds text the field has not taken yet.
    bool Modified() const { return m_modified; }
    // Hands the pending text to the field; raises what the field raises.
    void UpdateRecord();

protected:
    bool event(QEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void load();
    void edited(const QString &text);
    void applyReadOnly();

    TWidgetDataLink *m_link;
    TEditCharCase m_charCase = ecNormal;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_loading = false;
    bool m_writing = false;
};
