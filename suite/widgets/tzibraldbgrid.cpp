/*
 * Shows a dataset in a table whose current cell follows the dataset's current row, and edits its
 * cells in place. TDataSetModel supplies the cells, TGridDelegate builds editors and paints, and
 * the grid does the writing itself. Moves run both ways: currentChanged moves the dataset after
 * the user, followDataSet moves the grid after the dataset, and m_syncing stops the second from
 * setting off the first. The open editor is tracked in m_editor; m_committing and m_refused keep
 * it open through a refused write. When the user leaves a cell, its typed text is written before
 * the dataset moves.
 */
#include "tzibraldbgrid.h"

#include "core/sysutils.h"
#include "ui/dispatch.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>

namespace {

// Property on an editor holding the text it started with or last wrote; a different text now means
// there is something to write.
const char *const kInitialText = "cnmInitialText";

// Takes the main and the keypad Enter, and tolerates further modifiers beside Ctrl.
bool isCtrlEnter(const QKeyEvent *k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier);
}

// Gives an empty text for null or for an editor that is neither a combo box nor a line edit.
QString editorText(const QWidget *editor)
{
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentText();
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    return {};
}

}  // namespace

// A cell editor with the "…" button of an ellipsis column inside it.
class TEllipsisEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TEllipsisEdit(QWidget *parent) : QLineEdit(parent), m_button(new QToolButton(this))
    {
        m_button->setText(QStringLiteral("…"));
        // A child widget would otherwise inherit the text cursor of the line edit around it.
        m_button->setCursor(Qt::ArrowCursor);
        // The caret stays in the line edit when the button is clicked.
        m_button->setFocusPolicy(Qt::NoFocus);
        m_button->setToolTip(QStringLiteral("Buscar (Ctrl+Intro)"));
        connect(m_button, &QToolButton::clicked, this, &TEllipsisEdit::buttonClicked);
    }

signals:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLineEdit::resizeEvent(e);
        // The button is a square at the right edge, and the text margin keeps typing clear of it.
        // An edit 200 wide and 24 high has its button at x 176 and a right margin of 24.
        const int w = height();
        m_button->setGeometry(width() - w, 0, w, height());
        setTextMargins(0, 0, w, 0);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride && isCtrlEnter(static_cast<QKeyEvent *>(e))) {
            // Accepting the override makes Qt send the keys here as a normal key press instead of
            // firing a shortcut bound to them.
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (isCtrlEnter(e)) {
            emit buttonClicked();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    QToolButton *m_button;
};

class TGridDelegate : public QStyledItemDelegate
{
public:
    explicit TGridDelegate(TZibralDBgrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        SClientDataSet *ds = m_grid->DataSet();
        // Returning null tells the view that no editor opens. Only the dataset's current row
        // qualifies, since that is the row Edit acts on.
        if (!ds || !m_grid->canEdit() || index.row() != ds->CurrentIndex())
            return nullptr;
        // Opening an editor is what puts the row into editing.
        if (!SuiteUi::Dispatch(m_grid, [&] { ds->Edit(); }))
            return nullptr;
        const TGridColumn &col = m_grid->m_model->Columns()[index.column()];
        QWidget *editor = nullptr;
        // A pick list goes before the ellipsis: a column declaring both gets the combo box and no
        // button inside it.
        if (!col.PickList.isEmpty()) {
            auto *combo = new QComboBox(parent);
            combo->addItems(col.PickList);
            editor = combo;
        } else {
            QLineEdit *line = nullptr;
            if (col.Ellipsis) {
                auto *e = new TEllipsisEdit(parent);
                // The grid closes this editor while its signal is still being sent. Qt disposes of
                // editors with deleteLater, so the sender outlives the call.
                connect(e, &TEllipsisEdit::buttonClicked, m_grid, [g = m_grid] { g->pressEditButton(); });
                line = e;
            } else {
                line = new QLineEdit(parent);
            }
            // Typing stops at the size of a text field, so a field of size 10 takes ten
            // characters. Other types have no such limit here.
            line->setFrame(false);
            if (const SField *f = m_grid->m_model->FieldAt(index.column());
                f && (f->DataType() == ftString || f->DataType() == ftFixedChar))
                line->setMaxLength(f->Size());
            editor = line;
        }
        editor->setAutoFillBackground(true);
        // From here on the grid knows this widget as its open editor; commitData and closeEditor
        // leave other widgets to the base class.
        m_grid->m_editor = editor;
        m_grid->m_editorIndex = index;
        (void)option;
        return editor;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The view refreshes an open editor when its cell changes; what the
        // clerk typed and was refused stays for correction.
        if (editor->property(kInitialText).isValid() && editorText(editor) != editor->property(kInitialText).toString())
            return;
        const QString text = m_grid->m_model->EditText(index);
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Tries the whole word first, ignoring case, then a word beginning with the stored
            // text, so "V" selects Variable. With no match the index is -1 and the combo box shows
            // nothing selected.
            int at = combo->findText(text, Qt::MatchFixedString);
            if (at < 0 && !text.isEmpty()) {
                for (int i = 0; i < combo->count(); ++i) {
                    if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                        at = i;
                        break;
                    }
                }
            }
            combo->setCurrentIndex(at);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(text);
        }
        // Recorded from the editor and not from the model: a combo box showing Variable for a
        // stored "V" must not count as changed.
        editor->setProperty(kInitialText, editorText(editor));
    }

    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override
    {
        // The grid writes through commitData, where a refusal can keep the editor open.
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // The widget is about to be deleted, so the grid must not keep pointing to it. A newer
        // editor already recorded there is left alone.
        if (editor == m_grid->m_editor)
            m_grid->m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Covers the whole cell, without the inner text margins the default delegate would leave.
        editor->setGeometry(option.rect);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QModelIndex current = m_grid->currentIndex();
        const QPalette &pal = m_grid->palette();
        // The current cell is filled with the focus colour, or the highlight colour if none is
        // set, and its text turns white when that colour has a lightness below 128.
        if (index == current) {
            const QColor focus = m_grid->ColorFoco().isValid() ? m_grid->ColorFoco() : pal.color(QPalette::Highlight);
            opt.backgroundBrush = focus;
            const bool dark = focus.lightness() < 128;
            opt.palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        } else if (current.isValid() && index.row() == current.row()) {
            QColor base = opt.backgroundBrush.style() != Qt::NoBrush ? opt.backgroundBrush.color()
                                                                     : pal.color(QPalette::Base);
            const QColor hl = pal.color(QPalette::Highlight);
            // Tints the rest of the current row with three parts of its own background and one of
            // the highlight. A channel of 255 mixed with 0 gives 765 / 4, that is 191, so stripes
            // and column colours still show through.
            opt.backgroundBrush = QColor((base.red() * 3 + hl.red()) / 4, (base.green() * 3 + hl.green()) / 4,
                                         (base.blue() * 3 + hl.blue()) / 4);
        }
        // Without these flags the style draws no selection or focus frame of its own over the
        // colours chosen above.
        opt.state &= ~QStyle::State_Selected;
        opt.state &= ~QStyle::State_HasFocus;
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

        // The button is only painted here, and only on the current cell. An open editor on that
        // cell brings a real button, so the painted one is left out.
        if (index == current && isEllipsis(index) && !(m_grid->m_editor && m_grid->m_editorIndex == index)) {
            QStyleOptionButton button;
            button.rect = buttonRect(option.rect);
            button.text = QStringLiteral("…");
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            button.palette = pal;
            button.fontMetrics = opt.fontMetrics;
            style->drawControl(QStyle::CE_PushButton, &button, painter, w);
        }
    }

    // Makes the painted button behave like a real one: the press arms it, the release over it runs
    // the action. Returning true keeps the view from handling the event further.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const auto t = event->type();
        if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::MouseButtonRelease)
            && isEllipsis(index)) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const bool onButton = buttonRect(option.rect).contains(me->position().toPoint());
            if (t == QEvent::MouseButtonPress) {
                // Compares with the cell that was current before the click, because the view has
                // already moved to the clicked cell by now. The first click on a cell therefore
                // only selects it.
                m_pressed = onButton && index == m_grid->m_currentBeforePress;
                if (m_pressed)
                    return true;
            } else if (t == QEvent::MouseButtonDblClick) {
                // Swallows the second press of a quick double click, which would otherwise open
                // the cell editor.
                if (onButton && index == m_grid->currentIndex())
                    return true;
            } else if (m_pressed) {
                // Letting go outside the button disarms it without any action, yet the release
                // still counts as handled because the press was.
                m_pressed = false;
                if (onButton)
                    m_grid->pressEditButton();
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    bool isEllipsis(const QModelIndex &index) const
    {
        const auto &cols = m_grid->m_model->Columns();
        return index.isValid() && index.column() < cols.size() && cols[index.column()].Ellipsis;
    }
    static QRect buttonRect(const QRect &cell)
    {
        // Square, but at most half the cell: a cell 100 wide and 20 high gets a button 20 wide,
        // one 30 wide gets 15.
        const int w = qMin(cell.height(), cell.width() / 2);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. A cell from 0 to
        // 99 with a 20 wide button puts it at 80 to 99.
        return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
    }

    TZibralDBgrid *m_grid;
    bool m_pressed = false;
};

// The row indicator. Every row has the grid's fixed height and shows at
// most one mark, so one section measures them all: Qt's own hint measures
// two hundred rows again after every change of the list.
class TIndicatorHeader : public QHeaderView
{
public:
    explicit TIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}

    // Asked again by the table's layout after every row a load adds: the
    // marks are measured once for a font and a style.
    QSize sizeHint() const override
    {
        // Applies a pending style sheet first, so the font read below is the one the marks are
        // drawn with.
        ensurePolished();
        const Measured now{font(), style(), minimumWidth(), defaultSectionSize()};
        if (m_hint.isValid() && now == m_measured)
            return m_hint;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = 0;
        int width = minimumWidth();
        // The widest of the three marks decides, so the column keeps its width when the row goes
        // from browsing to editing or inserting.
        for (const QString &mark : {QStringLiteral("▶"), QStringLiteral("✎"), QStringLiteral("*")}) {
            opt.text = mark;
            width = std::max(width, style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this).width());
        }
        m_measured = now;
        m_hint = QSize(width, defaultSectionSize());
        return m_hint;
    }

private:
    struct Measured
    {
        QFont font;
        const QStyle *style = nullptr;
        int minimumWidth = 0;
        int sectionSize = 0;
        bool operator==(const Measured &o) const
        {
            // Anything that goes into the hint has to be compared here, or a stale size would be
            // returned after it changes.
            return style == o.style && minimumWidth == o.minimumWidth && sectionSize == o.sectionSize && font == o.font;
        }
    };
    mutable Measured m_measured;
    mutable QSize m_hint;
};

// The column titles. A cell's value never changes a title, yet a header
// measures every title again after any change of the cells it is told of:
// a load that adds rows one by one would measure them once per row.
class TTitleHeader : public QHeaderView
{
public:
    // A bare QHeaderView ignores clicks, unlike the header QTableView creates for itself.
    explicit TTitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(true); }

protected:
    // A changed title is not lost by this: it arrives through headerDataChanged, which keeps its
    // normal handling.
    void dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &) override {}
};

// ------------------------------------------------------------------- grid

TZibralDBgrid::TZibralDBgrid(QWidget *parent)
    : QTableView(parent),
      m_link(new TWidgetDataLink(this)),
      m_model(new TDataSetModel(this)),
      m_delegate(new TGridDelegate(this))
{
    m_model->SetErrorContext(this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // The current cell is the selection; rows are never multi-selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    // Tab moves on to the next widget of the form instead of the next cell.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setVerticalHeader(new TIndicatorHeader(this));
    setHorizontalHeader(new TTitleHeader(this));
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One and a half times the font height: a font 16 high gives rows of 24.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + fontMetrics().height() / 2);
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("▶▶")));

    // Whoever asks the link for pending data gets the exception of a refused value, since
    // FlushEditor does not catch it.
    m_link->onUpdateData = [this] { FlushEditor(); };
    connect(m_link, &TWidgetDataLink::dataSetChanged, this, &TZibralDBgrid::bindDataSet);
    // Writing a cell can itself change the state, so during a commit the editor is left for the
    // commit to deal with.
    connect(m_link, &TWidgetDataLink::stateChanged, this, [this](TDataSetState s) {
        // A cancel (or a close) drops what the open editor held.
        if ((s == dsBrowse || s == dsInactive) && m_editor && !m_committing)
            closeOpenEditor();
        viewport()->update();
    });
    // A model reset clears the view's current cell. Widths and hidden columns are set first,
    // because followDataSet looks for a visible column.
    connect(m_model, &TDataSetModel::columnsReset, this, [this] {
        applyColumnWidths();
        if (SClientDataSet *ds = DataSet(); ds && ds->Active())
            followDataSet(ds->CurrentIndex());
    });
}

TZibralDBgrid::~TZibralDBgrid() = default;

void TZibralDBgrid::bindDataSet(SClientDataSet *ds)
{
    // Removes every connection from the old dataset to the grid; the model drops its own in
    // SetDataSet.
    if (m_boundDataSet)
        disconnect(m_boundDataSet, nullptr, this, nullptr);
    m_boundDataSet = ds;
    m_model->SetDataSet(ds);
    if (!ds)
        return;
    connect(ds, &SClientDataSet::currentChanged, this, &TZibralDBgrid::followDataSet);
    // Moves to the requested field's column in the row that is already current, quietly, so the
    // dataset is not asked to move.
    connect(ds, &SClientDataSet::focusFieldRequested, this, [this](SField *f) {
        const int column = ColumnOfField(f->FieldName());
        SClientDataSet *set = DataSet();
        if (column >= 0 && set && set->CurrentIndex() >= 0)
            setCurrentQuietly(m_model->index(set->CurrentIndex(), column));
    });
}

void TZibralDBgrid::SetColumns(const QList<TGridColumn> &columns)
{
    // These columns did not come from texts, so texts set earlier no longer describe them.
    m_columnTexts.clear();
    m_model->SetColumns(columns);
}

void TZibralDBgrid::SetColumnTexts(const QStringList &texts)
{
    QList<TGridColumn> cols;
    for (const QString &s : texts) {
        if (!s.trimmed().isEmpty())
            cols.append(TGridColumn::Parse(s));
    }
    m_model->SetColumns(cols);
    // Kept as given, blank lines included, though blank lines produce no column.
    m_columnTexts = texts;
}

void TZibralDBgrid::applyColumnWidths()
{
    const auto &cols = m_model->Columns();
    // Declared widths are for 96 dpi: at 144 dpi the scale is 1.5 and a width of 64 becomes 96.
    const double scale = logicalDpiX() / 96.0;
    const QFontMetrics fm = fontMetrics();
    for (int i = 0; i < cols.size(); ++i) {
        const TGridColumn &c = cols[i];
        setColumnHidden(i, !c.Visible);
        int width = 0;
        if (c.Width > 0) {
            width = int(c.Width * scale);
        } else {
            const SField *f = m_model->FieldAt(i);
            // Without a declared width the column is measured on a sample: ten zeros by default,
            // between 4 and 30 for text (size 2 counts as 4, size 100 as 30), or a full date and
            // time.
            QString sample(10, u'0');
            if (f && (f->DataType() == ftString || f->DataType() == ftFixedChar))
                sample = QString(qBound(4, f->Size(), 30), u'0');
            else if (f && f->DataType() == ftDateTime)
                sample = SysUtils::DateTimeToStr(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)));
            const QString title = m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            // The wider of sample and title wins, so the title fits, with one font height added as
            // room around it.
            width = qMax(fm.horizontalAdvance(sample), fm.horizontalAdvance(title)) + fm.height();
        }
        setColumnWidth(i, width);
    }
}

// Moves the current cell without moving the dataset: currentChanged sees m_syncing and only passes
// the call on. The earlier flag is restored, not cleared, so that nested calls stay quiet until
// the outermost one ends.
void TZibralDBgrid::setCurrentQuietly(const QModelIndex &index)
{
    const bool was = m_syncing;
    m_syncing = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_syncing = was;
    if (index.isValid())
        scrollTo(index);
    // The tint covers whole rows, so repainting just the two cells involved would leave the old
    // row coloured.
    viewport()->update();
}

// Brings the grid to the dataset's row and keeps the current column where possible. A row the
// model does not have clears the current cell.
void TZibralDBgrid::followDataSet(int index)
{
    if (index < 0 || index >= m_model->rowCount()) {
        if (currentIndex().isValid())
            setCurrentQuietly(QModelIndex());
        return;
    }
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    // With no column yet, or a hidden one, the first visible column is used. If all of them are
    // hidden, the grid stays as it is.
    if (column < 0 || isColumnHidden(column)) {
        column = 0;
        while (column < m_model->columnCount() && isColumnHidden(column))
            ++column;
        if (column >= m_model->columnCount())
            return;
    }
    if (currentIndex().row() != index || currentIndex().column() != column)
        setCurrentQuietly(m_model->index(index, column));
}

SField *TZibralDBgrid::SelectedField() const
{
    const int column = SelectedIndex();
    return column >= 0 ? m_model->FieldAt(column) : nullptr;
}

// Before any cell is current, the first visible column stands in; -1 means there is none.
int TZibralDBgrid::SelectedIndex() const
{
    if (currentIndex().isValid())
        return currentIndex().column();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!isColumnHidden(c))
            return c;
    }
    return -1;
}

void TZibralDBgrid::SetSelectedIndex(int column)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    SClientDataSet *ds = DataSet();
    const int row = ds && ds->Active() ? ds->CurrentIndex() : -1;
    if (row < 0)
        return;
    // The open editor's text is written before the column changes. After a refusal the editor is
    // still open, and the check below then leaves the selection on its cell.
    if (m_editor)
        SuiteUi::Dispatch(this, [&] { FlushEditor(); });
    if (!m_editor)
        setCurrentQuietly(m_model->index(row, column));
}

void TZibralDBgrid::SetColorFilaA(const QColor &c)
{
    m_colorA = c;
    m_model->SetRowColors(m_colorA, m_colorB);
}

void TZibralDBgrid::SetColorFilaB(const QColor &c)
{
    m_colorB = c;
    m_model->SetRowColors(m_colorA, m_colorB);
}

void TZibralDBgrid::SetColorFoco(const QColor &c)
{
    m_colorFoco = c;
    // The model does not hold this colour, the delegate reads it while painting, so a repaint is
    // enough.
    viewport()->update();
}

void TZibralDBgrid::SetOptions(TGridOptions o)
{
    m_options = o;
    // Only the two header options act at once; dgEditing and dgConfirmDelete are read when a key
    // or an editor needs them.
    horizontalHeader()->setVisible(o & dgTitles);
    verticalHeader()->setVisible(o & dgIndicator);
}

void TZibralDBgrid::SetReadOnly(bool r)
{
    m_readOnly = r;
    // Both sides need it: the model's flags keep the view from opening editors, while canEdit also
    // governs inserting and deleting.
    m_model->SetReadOnly(r);
}

bool TZibralDBgrid::canEdit() const
{
    SClientDataSet *ds = DataSet();
    if (m_readOnly || !(m_options & dgEditing) || !ds || !ds->Active())
        return false;
    TDataSource *src = DataSource();
    // A dataset already editing or inserting can be typed into even with AutoEdit off; when
    // browsing, AutoEdit has to allow it.
    return ds->State() == dsEdit || ds->State() == dsInsert || (src && src->AutoEdit());
}

// -------------------------------------------------------------- editing

bool TZibralDBgrid::editorModified() const
{
    if (!m_editor)
        return false;
    const QVariant initial = m_editor->property(kInitialText);
    // An editor without a recorded start text counts as changed, so its text is written rather
    // than dropped.
    return !initial.isValid() || editorText(m_editor) != initial.toString();
}

void TZibralDBgrid::writeEditor()
{
    if (!m_editor || !m_editorIndex.isValid())
        return;
    // Read before the write, because the dataset's signals can close the editor during WriteCell;
    // m_editor is tested again afterwards for the same reason. If WriteCell throws, the recorded
    // text stays old and the editor still counts as modified.
    const QString text = editorText(m_editor);
    m_model->WriteCell(m_editorIndex, text);
    if (m_editor)
        m_editor->setProperty(kInitialText, text);
}

void TZibralDBgrid::closeOpenEditor()
{
    QWidget *editor = m_editor;
    if (!editor)
        return;
    // Cleared before the editor is closed: losing the focus can make Qt call commitData and
    // closeEditor again, and those calls must no longer take it for the open editor.
    m_editor = nullptr;
    m_refused = false;
    // Asked before closing, while the editor can still have the focus.
    const bool hadFocus = editor->hasFocus();
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (hadFocus)
        setFocus();
}

// Writes and closes the open editor, letting a refusal out as an exception. During a commit it
// does nothing, as the text is already on its way to the field.
void TZibralDBgrid::FlushEditor()
{
    if (!m_editor || m_committing)
        return;
    if (editorModified())
        writeEditor();  // a refusal goes to whoever posts; the editor stays
    closeOpenEditor();
}

void TZibralDBgrid::commitData(QWidget *editor)
{
    // Editors not tracked here go to the base class, which ends in the delegate's empty
    // setModelData.
    if (editor != m_editor) {
        QTableView::commitData(editor);
        return;
    }
    // The box of a refusal takes the focus; the editor's focus-out must not
    // commit a second time.
    if (m_committing)
        return;
    // Leaving an untouched editor must not write, since that would run the field's rules for
    // nothing.
    if (!editorModified()) {
        m_refused = false;
        return;
    }
    m_committing = true;
    // The result is kept for closeEditor, which Qt's delegate asks for right after the commit.
    m_refused = !SuiteUi::Dispatch(this, [&] { writeEditor(); });
    m_committing = false;
}

void TZibralDBgrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor) {
        // While a refusal's message is open, the lost focus also asks to close the editor; that
        // request is ignored.
        if (m_committing)
            return;
        // RevertModelCache is the hint Qt's delegate sends for Escape, which closes the editor
        // even after a refusal.
        if (m_refused && hint != QAbstractItemDelegate::RevertModelCache) {
            // Kept open with what was typed, for correction.
            m_refused = false;
            editor->setFocus();
            return;
        }
        m_refused = false;
        m_editor = nullptr;
    }
    QTableView::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::RevertModelCache) {
        SClientDataSet *ds = DataSet();
        // Escape in a row nobody changed leaves the editing altogether.
        if (ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert) && !ds->Modified())
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
    }
}

bool TZibralDBgrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    SClientDataSet *ds = DataSet();
    // Editors open only on the dataset's current row. The view also sends mouse events to the
    // delegate through edit, so those for other rows stop here too.
    if (!ds || !ds->Active() || (index.isValid() && index.row() != ds->CurrentIndex()))
        return false;
    return QTableView::edit(index, trigger, event);
}

// Runs after the view has already changed its current cell, so a refusal has to move it back. The
// order is fixed: write the cell being left, close its editor, then move the dataset.
void TZibralDBgrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The model or the dataset caused this move, so there is nothing to commit and no row to move
    // to.
    if (m_syncing || m_model->Changing()) {
        QTableView::currentChanged(current, previous);
        return;
    }
    if (m_editor && previous.isValid() && QModelIndex(m_editorIndex) == previous) {
        bool ok = true;
        if (editorModified()) {
            m_committing = true;
            ok = SuiteUi::Dispatch(this, [&] { writeEditor(); });
            m_committing = false;
        }
        if (!ok) {
            // Returns to the cell that was left, quietly, so that the way back does not start
            // another commit.
            setCurrentQuietly(previous);
            if (m_editor)
                m_editor->setFocus();
            return;
        }
        closeOpenEditor();
    }
    SClientDataSet *ds = DataSet();
    if (ds && ds->Active() && current.isValid() && current.row() != ds->CurrentIndex()) {
        const bool ok = SuiteUi::Dispatch(this, [&] { ds->MoveTo(current.row()); });
        if (!ok) {
            // A refused post keeps the row, and the grid on it.
            const int row = ds->Active() ? ds->CurrentIndex() : -1;
            // Goes back to the row the dataset is really on, in the newly chosen column, or to no
            // cell if it has no current row.
            setCurrentQuietly(row >= 0 ? m_model->index(row, current.column()) : QModelIndex());
            return;
        }
        if (selectionModel()->currentIndex() != current)
            return;  // the move landed elsewhere and the grid followed it
    }
    QTableView::currentChanged(current, previous);
    viewport()->update();
}

void TZibralDBgrid::mousePressEvent(QMouseEvent *e)
{
    // The "…" of a cell answers only once the cell was current.
    m_currentBeforePress = currentIndex();
    // The base handler changes the current cell and passes the press to the delegate, which is why
    // the earlier cell is stored first.
    QTableView::mousePressEvent(e);
}

// Puts typed text into the field before the signal, so a handler finds it there, and closes the
// editor so it cannot cover what the handler writes. A refused text stops here and no signal is
// sent.
void TZibralDBgrid::pressEditButton()
{
    if (m_editor) {
        if (editorModified() && !SuiteUi::Dispatch(this, [&] { writeEditor(); }))
            return;
        closeOpenEditor();
    }
    SuiteUi::Dispatch(this, [&] { emit editButtonClick(); });
}

// Lets exceptions from Delete out, so it has to be called through Dispatch, as keyPressEvent does.
// An empty dataset is not asked about.
void TZibralDBgrid::askDelete()
{
    SClientDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if ((m_options & dgConfirmDelete) && !ConfirmRecordDelete(this))
        return;
    ds->Delete();
}

bool TZibralDBgrid::event(QEvent *e)
{
    // Claims a key only when the grid has a use for it, so that a window shortcut on the same key
    // works otherwise: Escape only while editing, F2 only if cells can be edited, Ctrl+Enter only
    // on an ellipsis column.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        SClientDataSet *ds = DataSet();
        const bool editing = ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert);
        // Without a current cell this is -1, which the next check turns into no ellipsis.
        const int column = currentIndex().column();
        const bool ellipsis = column >= 0 && column < m_model->Columns().size() && m_model->Columns()[column].Ellipsis;
        // Keys on the numeric pad carry an extra modifier that would make the comparisons with
        // NoModifier fail.
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        bool mine = false;
        if (k->key() == Qt::Key_F2 && mods == Qt::NoModifier)
            mine = canEdit();
        else if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier)
            mine = editing;
        else if (isCtrlEnter(k))
            mine = ellipsis;
        if (mine) {
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void TZibralDBgrid::keyPressEvent(QKeyEvent *e)
{
    SClientDataSet *ds = DataSet();
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (ds && ds->Active()) {
        const bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
        // On an ellipsis column it presses the button, elsewhere it posts a row being edited. The
        // key is used up either way and never reaches the view.
        if (isCtrlEnter(e)) {
            const int column = currentIndex().column();
            if (column >= 0 && column < m_model->Columns().size() && m_model->Columns()[column].Ellipsis)
                pressEditButton();
            else if (editing)
                SuiteUi::Dispatch(this, [&] { ds->Post(); });
            return;
        }
        switch (e->key()) {
        case Qt::Key_Escape:
            // When not editing, Escape goes on to the base class, so a surrounding dialog can
            // still receive it.
            if (editing && mods == Qt::NoModifier) {
                SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
                return;
            }
            break;
        case Qt::Key_Insert:
            if (mods == Qt::NoModifier && canEdit()) {
                SuiteUi::Dispatch(this, [&] { ds->Insert(); });
                return;
            }
            break;
        case Qt::Key_Delete:
            if (mods == Qt::ControlModifier && canEdit()) {
                SuiteUi::Dispatch(this, [&] { askDelete(); });
                return;
            }
            break;
        case Qt::Key_Down:
            // On the last loaded row Down first loads more, and only when the dataset is complete
            // does it append a new one. On any other row it simply moves.
            if (mods == Qt::NoModifier && currentIndex().isValid() && currentIndex().row() == m_model->rowCount() - 1) {
                if (m_model->canFetchMore({})) {
                    m_model->fetchMore({});
                    // Leaves the switch so that the base class handles the key and moves into the
                    // rows just added.
                    break;
                }
                if (!canEdit())
                    break;
                // A new row nobody typed into is not followed by another.
                if (ds->State() == dsInsert && !ds->Modified())
                    return;
                SuiteUi::Dispatch(this, [&] { ds->Append(); });
                return;
            }
            break;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(e);
}

#include "tzibraldbgrid.moc"
