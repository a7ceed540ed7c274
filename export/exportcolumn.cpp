/*
 * Derives the columns of an export from a dataset's fields and converts stored values to the type
 * each column calls for. The kind chosen from the field's data type decides the conversion later,
 * so both switches must agree on the kinds.
 */
#include "exportcolumn.h"

#include "db/sclientdataset.h"
#include "db/sfield.h"

#include <QDateTime>

ExportColumn ExportColumn::of(const SField *field, const QString &title)
{
    ExportColumn c;
    c.title = title.isEmpty() ? field->DisplayName() : title;
    c.field = field;
    switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
        c.kind = Integer;
        break;
    case ftFloat:
        c.kind = field->Currency() ? Amount : Number;
        break;
    case ftDateTime:
        c.kind = Date;
        break;
    default:
        c.kind = Text;
        c.size = field->Size();
        break;
    }
    return c;
}

QList<ExportColumn> VisibleColumns(const SClientDataSet *dataSet)
{
    QList<ExportColumn> columns;
    for (const SField *f : dataSet->Fields())
        if (f->Visible())
            columns.append(ExportColumn::of(f));
    return columns;
}

QVariant ExportCellValue(const ExportColumn &column, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return QVariant();
    switch (column.kind) {
    case ExportColumn::Integer:
        return stored.toLongLong();
    case ExportColumn::Number:
    case ExportColumn::Amount:
        return stored.toDouble();
    case ExportColumn::Date: {
        const QDateTime dt = stored.toDateTime();
        // A value that yields no valid date becomes an empty cell.
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case ExportColumn::Text:
        break;
    }
    // The blank padding of a fixed-length text is no part of it; a line
    // break at its end is.
    QString text = stored.toString();
    // Only spaces are cut: "AB  " becomes "AB", while a text ending in a line break is left whole.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    text.truncate(end);
    // A size of 0 sets no limit.
    if (column.size > 0 && text.size() > column.size)
        text.truncate(column.size);
    return text;
}
