#pragma once

#include <QList>
#include <QString>

// The providers of the module's remote data module.
struct Provider
{
    const char *name;
    const char *table;     // where its changes go; null: it takes none
    bool streams;          // a list: rows read as they are fetched
    const char *ownQuery;  // run instead of the client's command text
};

// Raises EServerError for a name that is no provider (compared without
// regard to case).
const Provider &FindProvider(const QString &name);

// Rows of other tables that belong to a row of a provider's table, by the
// columns they share with it: deleting the row deletes them too.
struct DetailTable
{
    const char *table;
    QList<const char *> keys;
};

// The detail tables of a provider's table; empty for most.
QList<DetailTable> DetailTablesOf(const QString &table);
