#pragma once

#include <QObject>
#include <QVariantList>

class QString;
class SClientDataSet;
class TZibralDBgrid;

// The suite's shared utility data module.
class TDtmGnLibre : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Closes the dataset, gives its parameters the values by position and
    // opens it again, on the first matching row.
    static void ReConsultar(SClientDataSet *dataSet, const QVariantList &values);

    // The index of the grid column that shows the field, usable as the
    // grid's SelectedIndex; -1 when no column shows it.
    static int NumeroColumna(const TZibralDBgrid *grid, const QString &fieldName);
};
