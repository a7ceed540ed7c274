/*
 * Reruns a dataset's query with new parameter values given by position.
 */
#include "dtmgnlibre.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"

void TDtmGnLibre::ReConsultar(SClientDataSet *dataSet, const QVariantList &values)
{
    dataSet->Close();
    SParams *params = dataSet->Params();
    // Fewer values are accepted and leave the remaining parameters untouched; too many raise, with
    // the dataset already closed.
    if (values.size() > params->Count())
        throw EDatabaseError(QStringLiteral("%1: %2 values for %3 parameters")
                                 .arg(dataSet->objectName())
                                 .arg(values.size())
                                 .arg(params->Count()));
    for (int i = 0; i < values.size(); ++i)
        params->Items(i)->SetValue(values[i]);
    dataSet->Open();
}
