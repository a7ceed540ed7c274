/*
 * Compares the tables, columns and primary keys found in a database with the definitions compiled
 * into the program and returns one line per difference. The version is checked first, then each
 * table in turn, all adding to the same list, so one run reports everything instead of stopping at
 * the first mismatch.
 */
#include "schemacheck.h"

#include "engine.h"
#include "schema.h"

namespace {

QStringList upper(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out.append(n.toUpper());
    return out;
}

// The pointer leads into the caller's list, which must outlive it.
const SColumn *findColumn(const QList<SColumn> &columns, const QString &name)
{
    for (const SColumn &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

void compareTable(Engine &engine, const TableDef &table, QStringList &out)
{
    const QList<SColumn> stored = engine.tableColumns(table.name);
    // No columns is how a missing table shows; returning here avoids a further line for each of
    // its columns and its key.
    if (stored.isEmpty()) {
        out.append(QStringLiteral("table %1 is missing").arg(table.name));
        return;
    }
    for (const SColumn &want : table.columns) {
        const SColumn *have = findColumn(stored, want.name);
        if (!have)
            out.append(QStringLiteral("column %1.%2 is missing").arg(table.name, want.name));
        else if (have->type != want.type || have->size != want.size)
            out.append(QStringLiteral("column %1.%2 is %3, expected %4")
                           .arg(table.name, want.name, engine.columnType(*have), engine.columnType(want)));
    }
    for (const SColumn &have : stored)
        if (!findColumn(table.columns, have.name))
            out.append(QStringLiteral("column %1.%2 is not in the schema").arg(table.name, have.name.toUpper()));
    // List equality makes the key's column order count, and it heeds case, hence the upper-casing.
    const QStringList key = upper(engine.primaryKey(table.name));
    if (key != table.key)
        out.append(QStringLiteral("table %1 has the primary key (%2), expected (%3)")
                       .arg(table.name, key.join(QLatin1String(", ")), table.key.join(QLatin1String(", "))));
}

}  // namespace

QStringList SchemaDifferences(Engine &engine)
{
    QStringList out;
    const int version = StoredSchemaVersion(engine);
    // Tested by the table's columns, so that a missing record is not reported as a wrong version
    // number.
    if (engine.tableColumns(SchemaVersionTable()).isEmpty())
        out.append(QStringLiteral("no schema version record (table %1)").arg(SchemaVersionTable()));
    else if (version != PayrollSchemaVersion())
        out.append(QStringLiteral("schema version %1, expected %2").arg(version).arg(PayrollSchemaVersion()));
    for (const TableDef &table : PayrollTables())
        compareTable(engine, table, out);
    return out;
}
