#pragma once

#include "net/appserver.h"

#include <QStringList>

class Engine;

// The logical schema, one description for both engines. Identifiers are
// created unquoted: PostgreSQL stores them in lower case, answers upper-case
// them again.
struct TableDef
{
    QString name;
    QList<SColumn> columns;
    QStringList key;
    QList<QStringList> indexes;
};

const QList<TableDef> &PayrollTables();
const TableDef *FindTable(const QString &name);  // without regard to case
int PayrollSchemaVersion();

// Creates the tables (an SQLite file is created when missing, in WAL mode).
// Raises EServerError when one of them exists already, unless replaceExisting,
// which drops them first.
void CreateSchema(const SConnectionParams &params, bool replaceExisting = false);
void CreateSchema(Engine &engine, bool replaceExisting = false);

// Whether any table of the schema exists in the database.
bool HasSchemaTables(Engine &engine);

// Raises EServerError unless the database holds this version of the schema.
void CheckSchema(Engine &engine, const QString &database);
