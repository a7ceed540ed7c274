#pragma once

#include "tdatalink.h"
#include "tdatasetmodel.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

class TGridDelegate;

// The suite's data grid. It shows the rows of the bound data source's
// dataset, reading more as the clerk scrolls; the current grid row is the
// dataset's current row (moving in the grid runs the dataset's scroll
// rules, moving the dataset moves the grid). Typing into a cell puts the
// row into editing, leaving the row posts it, Escape cancels, Down on the
// last row appends. A refused value or post shows its message; the cell
// editor keeps what was typed.
class TZibralDBgrid : public QTableView, public IDataAware
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSource READ DataSourceProperty WRITE SetDataSourceProperty)
    Q_PROPERTY(QStringList Columns READ ColumnTexts WRITE SetColumnTexts)
    Q_PROPERTY(QColor ColorFilaA READ ColorFilaA WRITE SetColorFilaA)
    Q_PROPERTY(QColor ColorFilaB READ ColorFilaB WRITE SetColorFilaB)
    Q_PROPERTY(QColor ColorFoco READ ColorFoco WRITE SetColorFoco)
    Q_PROPERTY(TGridOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool DefaultDrawing READ DefaultDrawing WRITE SetDefaultDrawing)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex)

public:
    enum TGridOption {
        dgEditing = 0x1,
        dgTitles = 0x2,
        dgIndicator = 0x4,
        dgConfirmDelete = 0x8,
        dgCancelOnExit = 0x10,
    };
    Q_DECLARE_FLAGS(TGridOptions, TGridOption)
    Q_FLAG(TGridOptions)

    explicit TZibralDBgrid(QWidget *parent = nullptr);
    ~TZibralDBgrid() override;

    // --- binding ------------------------------------------------------
    QVariant DataSourceProperty() const { return m_link->Source(); }
    void SetDataSourceProperty(const QVariant &v) { m_link->SetSource(v); }
    void SetDataSource(TDataSource *ds) { m_link->SetDataSource(ds); }
    TDataSource *DataSource() const { return m_link->DataSource(); }
    SClientDataSet *DataSet() const { return m_link->DataSet(); }
    TDataSource *BoundDataSource() const override { return DataSource(); }
    TDataSetModel *Model() const { return m_model; }

    // --- columns ------------------------------------------------------
    // Declared columns replace the visible fields of the dataset; the
    // column index is the index in this list, hidden columns included.
    void SetColumns(const QList<TGridColumn> &columns);
    QList<TGridColumn> Columns() const { return m_model->Columns(); }
    QStringList ColumnTexts() const { return m_columnTexts; }
    void SetColumnTexts(const QStringList &texts);
    // -1 when no column shows the field.
    int ColumnOfField(const QString &fieldName) const { return m_model->ColumnOfField(fieldName); }

    // The field and column index of the focused cell.
    SField *SelectedField() const;
    int SelectedIndex() const;
    void SetSelectedIndex(int column);

    // --- looks and options ---------------------------------------------
    QColor ColorFilaA() const { return m_colorA; }
    void SetColorFilaA(const QColor &c);
    QColor ColorFilaB() const { return m_colorB; }
    void SetColorFilaB(const QColor &c);
    QColor ColorFoco() const { return m_colorFoco; }
    void SetColorFoco(const QColor &c);
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions o);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool d) { m_defaultDrawing = d; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool r);

    // Hands a pending cell text to the field (a post or a move asked for
    // it); raises what the field raises and keeps the editor open then.
    void FlushEditor();

signals:
    // The "…" button of an ellipsis column was pressed, or Ctrl+Enter on it.
    void editButtonClick();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    friend class TGridDelegate;
    void bindDataSet(SClientDataSet *ds);
    void followDataSet(int index);
    void applyColumnWidths();
    void setCurrentQuietly(const QModelIndex &index);
    bool editorModified() const;
    void writeEditor();
    void closeOpenEditor();
    bool canEdit() const;
    void pressEditButton();
    void askDelete();

    TWidgetDataLink *m_link;
    QPointer<SClientDataSet> m_boundDataSet;
    QPersistentModelIndex m_currentBeforePress;
    TDataSetModel *m_model;
    TGridDelegate *m_delegate;
    QStringList m_columnTexts;
    QColor m_colorA, m_colorB, m_colorFoco;
    TGridOptions m_options = TGridOptions(dgEditing) | dgTitles | dgIndicator | dgConfirmDelete;
    bool m_defaultDrawing = true;
    bool m_readOnly = false;

    // The one open cell editor.
    QPointer<QWidget> m_editor;
    QPersistentModelIndex m_editorIndex;
    bool m_refused = false;
    bool m_committing = false;
    bool m_syncing = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TZibralDBgrid::TGridOptions)

// TDtmGnLibre.NumeroColumna: the index of the grid column that shows the
// field, usable as the grid's SelectedIndex; -1 for no grid or no column.
inline int NumeroColumna(const TZibralDBgrid *grid, const QString &fieldName)
{
    return grid ? grid->ColumnOfField(fieldName) : -1;
}
