/*
 * Presents the rows fetched so far by a client dataset to Qt views and carries edits back to its
 * fields. The dataset's signals drive the model: SetDataSet connects them, fetches and single rows
 * adjust m_rows in place, and reset starts over with fresh columns and counts. Columns and their
 * resolved fields are rebuilt together, so one column number serves both lists. Reads go through
 * cellValue, which turns an exception into a queued message, at most one per reset. WriteCell lets
 * exceptions out instead, so its caller decides how a refusal is handled.
 */
#include "tdatasetmodel.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"

#include <QWidget>

// Splits the text at ';', takes the first part as the field name and reads the rest as options,
// ignoring unknown keys. For example "TIP_NOVE; Width = 75;pick=Fija|Variable" gives the name
// TIP_NOVE, width 75 and two pick words, since keys are trimmed and lower-cased.
TGridColumn TGridColumn::Parse(const QString &text)
{
    TGridColumn c;
    const QStringList parts = text.split(u';');
    c.FieldName = parts.value(0).trimmed();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        // Cuts at the first '=' only, so "title=A=B" keeps the title "A=B". A ';' cannot be part
        // of a title, because the text is already split there.
        const qsizetype eq = part.indexOf(u'=');
        const QString key = (eq < 0 ? part : part.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        if (key == QLatin1String("width"))
            c.Width = value.toInt();
        else if (key == QLatin1String("readonly"))
            c.ReadOnly = true;
        else if (key == QLatin1String("color"))
            c.Color = QColor(value);
        else if (key == QLatin1String("pick"))
            c.PickList = value.split(u'|');
        else if (key == QLatin1String("ellipsis"))
            c.Ellipsis = true;
        else if (key == QLatin1String("hidden"))
            c.Visible = false;
        else if (key == QLatin1String("title"))
            c.Title = value;
    }
    return c;
}

TDataSetModel::TDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

void TDataSetModel::SetDataSet(SClientDataSet *ds)
{
    if (ds == m_dataSet)
        return;
    // The old dataset must stop reaching this model before the pointer changes, or its rows would
    // be counted into those of the new one.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_dataSet = ds;
    if (ds) {
        m_connections << connect(ds, &SClientDataSet::dataSetReset, this, &TDataSetModel::reset)
                      << connect(ds, &SClientDataSet::rowsFetched, this,
                                 [this](int first, int last) {
                                     // A block can be appended only where the known rows end. With
                                     // m_rows at 50, a fetch of 50 to 99 is inserted and m_rows
                                     // becomes 100, while one starting at 60, or an empty range,
                                     // leads to a full reset.
                                     if (last < first || first != m_rows)
                                         return reset();
                                     ++m_changing;
                                     beginInsertRows({}, first, last);
                                     // The count changes between the begin and end calls, because
                                     // views asked in between the two signals expect the old count
                                     // before and the new one after.
                                     m_rows = last + 1;
                                     endInsertRows();
                                     --m_changing;
                                 })
                      << connect(ds, &SClientDataSet::rowInserted, this,
                                 [this](int index) {
                                     ++m_changing;
                                     beginInsertRows({}, index, index);
                                     ++m_rows;
                                     endInsertRows();
                                     --m_changing;
                                 })
                      << connect(ds, &SClientDataSet::rowRemoved, this,
                                 [this](int index) {
                                     // Raised before beginRemoveRows, as a view already picks
                                     // another current cell while the rows are about to go, and
                                     // that must not pass for a move by the user.
                                     ++m_changing;
                                     beginRemoveRows({}, index, index);
                                     --m_rows;
                                     endRemoveRows();
                                     --m_changing;
                                 })
                      << connect(ds, &SClientDataSet::rowChanged, this,
                                 [this](int index) {
                                     if (index >= 0 && index < m_rows && columnCount() > 0)
                                         emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
                                 })
                      << connect(ds, &SClientDataSet::stateChanged, this, [this] { moveIndicator(); })
                      << connect(ds, &SClientDataSet::currentChanged, this, [this] { moveIndicator(); })
                      << connect(ds, &QObject::destroyed, this, [this] { reset(); });
    }
    reset();
}

// Only the rows whose indicator changes are repainted: a change of the
// whole vertical header makes the view measure every row again.
void TDataSetModel::moveIndicator()
{
    const int now = m_dataSet ? m_dataSet->CurrentIndex() : -1;
    // Going from row 3 to row 7 redraws both headers. When only the state changes, both values are
    // the same row and its mark is redrawn; -1 and rows no longer present are skipped.
    for (int row : {m_indicatorRow, now}) {
        if (row >= 0 && row < m_rows)
            emit headerDataChanged(Qt::Vertical, row, row);
    }
    m_indicatorRow = now;
}

void TDataSetModel::SetColumns(const QList<TGridColumn> &columns)
{
    // Swapping the declarations can change the number of columns, so it happens inside a model
    // reset, counted in m_changing like the row changes.
    ++m_changing;
    beginResetModel();
    m_declared = columns;
    rebuildColumns();
    endResetModel();
    --m_changing;
    // Sent after endResetModel, so that listeners setting column widths find the new sections in
    // place.
    emit columnsReset();
}

void TDataSetModel::SetRowColors(const QColor &a, const QColor &b)
{
    m_colorA = a;
    m_colorB = b;
    if (m_rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {Qt::BackgroundRole});
}

void TDataSetModel::reset()
{
    ++m_changing;
    beginResetModel();
    m_indicatorRow = -1;
    // A closed or missing dataset shows no rows. This also covers its destruction, since Qt clears
    // the QPointer before it emits destroyed.
    m_rows = m_dataSet && m_dataSet->Active() ? m_dataSet->FetchedCount() : 0;
    // A new load may report its first failing value again.
    m_reported = false;
    rebuildColumns();
    endResetModel();
    --m_changing;
    emit columnsReset();
}

// Keeps m_effective and m_fields the same length: a column whose field is not found, or any column
// without a dataset, gets a null entry instead of being left out.
void TDataSetModel::rebuildColumns()
{
    m_fields.clear();
    if (!m_declared.isEmpty()) {
        m_effective = m_declared;
    } else {
        m_effective.clear();
        if (m_dataSet) {
            for (SField *f : m_dataSet->Fields()) {
                if (!f->Visible())
                    continue;
                TGridColumn c;
                c.FieldName = f->FieldName();
                m_effective.append(c);
            }
        }
    }
    for (const TGridColumn &c : std::as_const(m_effective))
        m_fields.append(m_dataSet ? m_dataSet->FindField(c.FieldName) : nullptr);
}

// Callers must expect null: for a column out of range, for a name the dataset does not know and
// for a field destroyed since the last rebuild.
SField *TDataSetModel::FieldAt(int column) const
{
    if (column < 0 || column >= m_fields.size())
        return nullptr;
    return m_fields[column];
}

// Hidden columns are found too, and with a field declared twice the first column wins.
int TDataSetModel::ColumnOfField(const QString &fieldName) const
{
    for (int i = 0; i < m_effective.size(); ++i) {
        if (m_effective[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_effective.size());
}

void TDataSetModel::reportOnce(const QString &message) const
{
    if (m_reported)
        return;
    m_reported = true;
    // Never from inside a paint or a model call: the box runs its own loop.
    QPointer<QWidget> context = m_errorContext;
    // Queued on the model, so the call is dropped if the model goes first. The lambda holds a
    // QPointer, which turns null should the context widget be destroyed in the meantime.
    QMetaObject::invokeMethod(
        const_cast<TDataSetModel *>(this),
        [context, message] { SuiteUi::Dispatch(context, [&] { Dialogs::ShowException(message, context); }); },
        Qt::QueuedConnection);
}

// Needs a non-null m_dataSet, which both callers check. Nothing thrown here may reach the view's
// painting code; a failed value becomes an invalid QVariant, and EAbort is dropped without a
// message.
QVariant TDataSetModel::cellValue(int row, const SField *f) const
{
    try {
        return m_dataSet->RowValue(row, f);
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        reportOnce(e.Message());
    } catch (const std::exception &e) {
        reportOnce(QString::fromUtf8(e.what()));
    } catch (...) {
        reportOnce(QStringLiteral("Error inesperado"));
    }
    return {};
}

static bool isNumeric(const SField *f)
{
    const TFieldType t = f->DataType();
    return t == ftSmallint || t == ftInteger || t == ftFloat;
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_dataSet || !m_dataSet->Active() || index.row() >= m_rows)
        return {};
    const TGridColumn &col = m_effective[index.column()];
    const SField *f = FieldAt(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        if (!f)
            return {};
        const QString text = f->DisplayTextOf(cellValue(index.row(), f));
        // A pick list shows the word the stored text was cut from.
        if (!text.isEmpty()) {
            for (const QString &word : col.PickList) {
                // With a field of size 1 and the words Fija and Variable, a stored "V" equals the
                // first character of Variable and is shown as that word. When two words share the
                // same cut, the first one is shown.
                if (SysUtils::TrimRight(word.left(f->Size())) == SysUtils::TrimRight(text))
                    return word;
            }
        }
        return text;
    }
    case Qt::EditRole:
        return EditText(index);
    case Qt::TextAlignmentRole:
        if (f && isNumeric(f))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // A column's own colour goes before the row stripes, where row 0 takes the first colour
        // and row 1 the second. An invalid colour leaves the view's normal background.
        if (col.Color.isValid())
            return col.Color;
        if (index.row() % 2 == 0 && m_colorA.isValid())
            return m_colorA;
        if (index.row() % 2 == 1 && m_colorB.isValid())
            return m_colorB;
        return {};
    default:
        return {};
    }
}

// Gives the field's text as stored, without widening it to a pick word as the display role does.
QString TDataSetModel::EditText(const QModelIndex &index) const
{
    if (!index.isValid() || !m_dataSet || !m_dataSet->Active() || index.row() >= m_rows)
        return {};
    const SField *f = FieldAt(index.column());
    return f ? f->DisplayTextOf(cellValue(index.row(), f)) : QString();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_effective.size())
            return {};
        if (role == Qt::DisplayRole) {
            const TGridColumn &c = m_effective[section];
            if (!c.Title.isEmpty())
                return c.Title;
            if (const SField *f = FieldAt(section))
                return f->DisplayName();
            return c.FieldName;
        }
        return {};
    }
    // The row indicator: the current row, being edited or inserted.
    if (role == Qt::DisplayRole && m_dataSet && m_dataSet->Active() && section == m_dataSet->CurrentIndex()) {
        switch (m_dataSet->State()) {
        case dsEdit:
            return QStringLiteral("✎");
        case dsInsert:
            return QStringLiteral("*");
        default:
            return QStringLiteral("▶");
        }
    }
    // Replaces the row number that the base class would show on rows without a mark.
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const SField *f = FieldAt(index.column());
    // One objection is enough to lock the cell, be it from the model, the field or the column. A
    // column without a field cannot be edited either.
    if (!m_readOnly && f && !f->ReadOnly() && !f->Calculated() && !m_effective[index.column()].ReadOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

void TDataSetModel::WriteCell(const QModelIndex &index, const QString &text)
{
    if (!m_dataSet || !index.isValid())
        return;
    SField *f = FieldAt(index.column());
    if (!f)
        return;
    // The field writes to the dataset's current row, so the move has to come first. An exception
    // from MoveTo or Edit leaves before the text is written.
    if (index.row() != m_dataSet->CurrentIndex())
        m_dataSet->MoveTo(index.row());
    m_dataSet->Edit();
    f->SetAsString(text);
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    return SuiteUi::Dispatch(m_errorContext, [&] { WriteCell(index, value.toString()); });
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->Active() && !m_dataSet->AllFetched();
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    // Checked again here because the grid and the view may both ask, and the dataset may be closed
    // or complete by then.
    if (!canFetchMore(parent))
        return;
    // Rows arrive through the dataset's rowsFetched signal.
    SuiteUi::Dispatch(m_errorContext, [&] { m_dataSet->FetchMore(); });
}
