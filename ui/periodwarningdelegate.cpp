/*
 * Wraps the delegate a column already has and adds a warning icon and a tooltip on rows with
 * reasons. Calls go on to the inner delegate while it exists; once it is gone, painting, sizes,
 * tooltips and the disposal of editors fall back to the base class, and editing stops.
 */
#include "periodwarningdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

using namespace Qt::StringLiterals;

// Takes no ownership of the inner delegate.
PeriodWarningDelegate::PeriodWarningDelegate(QAbstractItemDelegate *inner, QObject *parent)
    : QStyledItemDelegate(parent), m_inner(inner)
{}

// Replaces the whole list and asks for no repaint. Rows are matched by position, so a change in
// their order needs a new list.
void PeriodWarningDelegate::SetReasons(const QList<QStringList> &reasons)
{
    m_reasons = reasons;
}

// A row outside the list, -1 included, gives an empty list.
QStringList PeriodWarningDelegate::ReasonsOf(int row) const
{
    return m_reasons.value(row);
}

// For a cell 100 wide and 24 high at 0,0 the side is 16 and the mark starts at 82,4, two pixels
// clear of the right edge. The outer qMax keeps the side from going negative in a very low cell.
QRect PeriodWarningDelegate::MarkRect(const QRect &cell)
{
    const int side = qMax(0, qMin(cell.height() - 2, 16));
    return QRect(cell.right() - side - 1, cell.top() + (cell.height() - side) / 2, side, side);
}

void PeriodWarningDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell goes first, so that the mark lies on top of it.
    if (m_inner)
        m_inner->paint(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
    if (ReasonsOf(index.row()).isEmpty())
        return;
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    const QRect mark = MarkRect(option.rect);
    style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, w).paint(painter, mark);
}

QSize PeriodWarningDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // No room is added for the mark, which may cover the end of a long text.
    return m_inner ? m_inner->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

QWidget *PeriodWarningDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    // With no editor returned, the view opens none.
    return m_inner ? m_inner->createEditor(parent, option, index) : nullptr;
}

void PeriodWarningDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // An editor goes back to the delegate that made it; the base class disposes of one that
    // outlives it.
    if (m_inner)
        m_inner->destroyEditor(editor, index);
    else
        QStyledItemDelegate::destroyEditor(editor, index);
}

void PeriodWarningDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (m_inner)
        m_inner->setEditorData(editor, index);
}

void PeriodWarningDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (m_inner)
        m_inner->setModelData(editor, model, index);
}

void PeriodWarningDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const
{
    if (m_inner)
        m_inner->updateEditorGeometry(editor, option, index);
}

bool PeriodWarningDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    return m_inner ? m_inner->editorEvent(event, model, option, index) : false;
}

bool PeriodWarningDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const QStringList reasons = ReasonsOf(index.row());
    // Covers the whole cell, not just the mark, and comes before any tooltip of the inner
    // delegate.
    if (event->type() == QEvent::ToolTip && !reasons.isEmpty()) {
        // Shown as written: the tooltip would otherwise read markup in it.
        QString html = reasons.join(u'\n').toHtmlEscaped();
        // Done after the escaping, which would otherwise turn the break tags into visible text.
        html.replace(u'\n', u"<br>"_s);
        QToolTip::showText(event->globalPos(), u"<p style='white-space:pre'>"_s + html + u"</p>"_s, view, option.rect);
        return true;
    }
    return m_inner ? m_inner->helpEvent(event, view, option, index)
                   : QStyledItemDelegate::helpEvent(event, view, option, index);
}
