#pragma once

#include "net/appserver.h"

#include <QString>

class SClientDataSet;

// The conditions a dataset's provider call carries are made of named parts
// set by different owners: the list's company and the host's filter clause
// (the master window), query by example (its button), the extra condition
// of a value list. Each owner replaces only its own part; the dataset's
// provider condition is all parts joined by AND, in the order they were
// first set. Nothing here opens or closes the dataset.
namespace ProviderConditions {

void Set(SClientDataSet *ds, const QString &part, const SExpr &condition);
SExpr Get(const SClientDataSet *ds, const QString &part);
void Clear(SClientDataSet *ds, const QString &part);

// A readable rendering of a condition, for the filter panel and for tests:
// (COD_EMPL = 5), (NRO_CONT LIKE 'A%'), ('x' IN (1, 2)), NOT (...),
// (NOM_TERC CONTIENE 'velez').
QString Describe(const SExpr &e);

}  // namespace ProviderConditions
