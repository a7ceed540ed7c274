#pragma once

#include <QObject>
#include <QVariantList>

class SClientDataSet;

// The suite's shared utility data module: its dataset helper. The grid
// helper, NumeroColumna, stands beside the grid.
class TDtmGnLibre : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Closes the dataset, gives its parameters the values by position and
    // opens it again, on the first matching row.
    static void ReConsultar(SClientDataSet *dataSet, const QVariantList &values);
};
