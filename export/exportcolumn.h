#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class SField;
class SClientDataSet;

// One column of an exported list: its title as the grid shows it, the field
// its values come from and how a spreadsheet should hold them.
struct ExportColumn
{
    enum Kind : quint8 {
        Text,
        Integer,
        Number,  // a plain number: identifications, quantities, days
        Amount,  // two decimals, grouped
        Date,    // a date-time field: a date, with its time when it has one
    };

    QString title;
    const SField *field = nullptr;
    Kind kind = Text;
    int size = 0;  // text: the field's length; longer texts are cut to it

    // The column of a field, titled by its display name unless given.
    static ExportColumn of(const SField *field, const QString &title = QString());
};

// The visible fields of a dataset, in their order.
QList<ExportColumn> VisibleColumns(const SClientDataSet *dataSet);

// What a cell holds for a value the dataset gives: texts without their
// blank padding and no longer than the field, numbers as doubles or
// integers, dates as QDateTime; null stays null.
QVariant ExportCellValue(const ExportColumn &column, const QVariant &stored);
