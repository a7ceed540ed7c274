#pragma once

#include "db/sclientdataset.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QStringList>

class QWidget;

// One column of a data grid.
struct TGridColumn
{
    QString FieldName;
    QString Title;   // empty: the field's DisplayName
    int Width = -1;  // pixels at 96 dpi; -1: from the field's size
    bool ReadOnly = false;
    QColor Color;  // background; invalid: the grid's row colours
    QStringList PickList;
    bool Ellipsis = false;  // a "…" button that raises the grid's editButtonClick
    bool Visible = true;

    // A column written as text, for Designer properties and short
    // declarations: the field name, then options separated by ';':
    //   "COD_CONC;width=64;ellipsis", "SEC_CONC;readonly;color=silver",
    //   "TIP_NOVE;width=75;pick=Fija|Variable", "ACT_USUA;hidden",
    //   "FEC_DEJA;title=Fecha Retiro".
    static TGridColumn Parse(const QString &text);
};

// The rows of a client dataset as a table: one row per row read so far
// (more are read on demand), one column per grid column. The dataset stays
// the master of its rows and of the current row; the model follows its
// signals.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TDataSetModel(QObject *parent = nullptr);

    void SetDataSet(SClientDataSet *ds);
    SClientDataSet *DataSet() const { return m_dataSet; }

    // Declared columns; with none, the dataset's visible fields are shown.
    void SetColumns(const QList<TGridColumn> &columns);
    const QList<TGridColumn> &Columns() const { return m_effective; }
    bool HasDeclaredColumns() const { return !m_declared.isEmpty(); }
    SField *FieldAt(int column) const;
    int ColumnOfField(const QString &fieldName) const;

    void SetRowColors(const QColor &a, const QColor &b);
    // Where a failing calculation is reported (queued, once per reset).
    void SetErrorContext(QWidget *w) { m_errorContext = w; }
    void SetReadOnly(bool r) { m_readOnly = r; }
    // True while rows are being added or removed: the view's current index
    // moves then on its own, which is no move of the clerk's.
    bool Changing() const { return m_changing > 0; }

    // Writes what was typed into a cell: the row becomes current and goes
    // into editing, then the field takes the text; raises what the field
    // or its rules raise, leaving the stored value as it was.
    void WriteCell(const QModelIndex &index, const QString &text);
    // The text a cell editor starts from.
    QString EditText(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // Columns were rebuilt (open with dynamic fields, new declarations).
    void columnsReset();

private:
    void moveIndicator();
    void reset();
    void rebuildColumns();
    QVariant cellValue(int row, const SField *f) const;
    void reportOnce(const QString &message) const;

    QPointer<SClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    QList<TGridColumn> m_declared;
    QList<TGridColumn> m_effective;
    QList<QPointer<SField>> m_fields;
    int m_rows = 0;
    int m_indicatorRow = -1;  // the row showing the current-row indicator
    QColor m_colorA, m_colorB;
    QPointer<QWidget> m_errorContext;
    bool m_readOnly = false;
    mutable bool m_reported = false;
    int m_changing = 0;
};
