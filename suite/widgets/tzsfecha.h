#pragma once

#include "tdatalink.h"

#include <QDate>
#include <QDialog>
#include <QToolButton>

class QCalendarWidget;

// The calendar a date picker opens. Keyboard: the arrows, Page Up/Down and
// Home/End move the day, Enter (or a double click) picks it, Escape closes
// without a pick. Object names: "CalendarioZsFecha" and its "Calendario".
class TCalendarioFecha : public QDialog
{
    Q_OBJECT

public:
    explicit TCalendarioFecha(const QDate &inicial, QWidget *parent = nullptr);

    QCalendarWidget *Calendario() const { return m_calendar; }
    // The date picked; null until one is.
    QDate Fecha() const { return m_picked; }

private:
    QCalendarWidget *m_calendar;
    QDate m_picked;
};

// The suite's date-picker button. A click opens the calendar (through the
// dialog service); a pick is written into the DatField of the data source's
// dataset when that dataset is being edited or inserted (a browsing
// dataset is left alone) and FechaSeleccionada takes the date in the short
// date format; then Click (OnClick) runs. Closed without a pick,
// FechaSeleccionada reads "Unknown" and OnClick runs all the same.
class TZsFecha : public QToolButton, public IDataAware
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSource READ DataSourceProperty WRITE SetDataSourceProperty)
    Q_PROPERTY(QString DatField READ DatField WRITE SetDatField)
    Q_PROPERTY(QString FechaSeleccionada READ FechaSeleccionada)

public:
    explicit TZsFecha(QWidget *parent = nullptr);
    ~TZsFecha() override;

    QVariant DataSourceProperty() const { return m_link->Source(); }
    void SetDataSourceProperty(const QVariant &v) { m_link->SetSource(v); }
    void SetDataSource(TDataSource *ds) { m_link->SetDataSource(ds); }
    TDataSource *DataSource() const { return m_link->DataSource(); }
    TDataSource *BoundDataSource() const override { return DataSource(); }
    QString DatField() const { return m_link->FieldName(); }
    void SetDatField(const QString &f) { m_link->SetFieldName(f); }
    SField *Field() const { return m_link->Field(); }

    static QString SinFecha() { return QStringLiteral("Unknown"); }
    QString FechaSeleccionada() const { return m_text; }
    // The date the calendar held at the last pick; null after a close
    // without one. A handler that stores the date takes it from here: the
    // text may hold a two-digit year that reads back in another century.
    QDate FechaElegida() const { return m_date; }

signals:
    // OnClick: after the calendar closed and its pick was written.
    void Click();

private:
    void run();

    TWidgetDataLink *m_link;
    QString m_text = SinFecha();
    QDate m_date;
};
