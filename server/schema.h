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
    QString identity;  // a key column the database numbers on insert; none when empty
};

const QList<TableDef> &PayrollTables();
const TableDef *FindTable(const QString &name);  // without regard to case
// The table the server appends every stored change of the maintained tables
// to; written by the server only, never through a provider.
QString ChangeHistoryTable();
// The version a database created now gets: the last migration's.
int PayrollSchemaVersion();

// The version the database's record holds; 0 when it has no record.
int StoredSchemaVersion(Engine &engine);
void StoreSchemaVersion(Engine &engine, int version);
// The table that holds the version record, itself no part of PayrollTables().
QString SchemaVersionTable();

// One table of the schema with its indexes.
void CreateTable(Engine &engine, const TableDef &table);

// Creates the tables (an SQLite file is created when missing, in WAL mode).
// Raises EServerError when one of them exists already, unless replaceExisting,
// which drops them first.
void CreateSchema(const SConnectionParams &params, bool replaceExisting = false);
void CreateSchema(Engine &engine, bool replaceExisting = false);

// Whether any table of the schema exists in the database.
bool HasSchemaTables(Engine &engine);

// Raises EServerError unless the database holds this version of the schema.
void CheckSchema(Engine &engine, const QString &database);
