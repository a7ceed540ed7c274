#pragma once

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
