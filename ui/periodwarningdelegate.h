#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

// Draws a warning mark in one column of a grid, on the rows that have
// reasons, and shows the reasons as the cell's tooltip. Everything else,
// painting the cell and editing it included, is left to the delegate the
// grid already has, so the column looks and edits as before.
class PeriodWarningDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    PeriodWarningDelegate(QAbstractItemDelegate *inner, QObject *parent);

    // Reasons per row, in the grid's row order; rows beyond the list have none.
    void SetReasons(const QList<QStringList> &reasons);
    QStringList ReasonsOf(int row) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the mark is drawn in a cell.
    static QRect MarkRect(const QRect &cell);

private:
    QPointer<QAbstractItemDelegate> m_inner;
    QList<QStringList> m_reasons;
};
