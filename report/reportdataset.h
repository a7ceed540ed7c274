#pragma once

#include <QString>
#include <QVariant>

// What the engine needs of a dataset: a cursor over its rows and the fields of
// the current row by name. The owner adapts its own datasets to this; the
// engine never sees them.
class IReportDataset
{
public:
    virtual ~IReportDataset() = default;

    // The name the template binds to, compared exactly.
    virtual QString name() const = 0;

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // -1 when the dataset cannot tell without reading all of its rows; the
    // progress box then shows no total.
    virtual int rowCount() const { return -1; }

    virtual QVariant value(const QString &field) const = 0;
    // The text the dataset itself shows for the field, its own conversions
    // included; printed when the report object has no display format.
    virtual QString displayText(const QString &field) const = 0;

    // Runs each time a master band has moved this dataset to a row, before the
    // row and its detail bands are laid out, so the owner can re-query the
    // detail lists that belong to the row.
    virtual void masterRowEntered() {}
};
