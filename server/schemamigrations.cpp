/*
 * Brings an existing database up to the newest schema by running, in order, the steps above its
 * stored version and then storing the new number. A database already at that number is left
 * untouched, and one without a version record is refused.
 */
#include "schemamigrations.h"

#include "engine.h"
#include "schema.h"

#include "core/exceptions.h"

const QList<SchemaMigration> &PayrollMigrations()
{
    // Append new steps at the end, numbered one higher, because the last one sets the schema
    // version. Step 2 creates its table from the current definition in PayrollTables().
    static const QList<SchemaMigration> steps{
        {2, QStringLiteral("history of the changes of headers, novelties and periods (table NM_PRHIS)"),
         [](Engine &engine) { CreateTable(engine, *FindTable(ChangeHistoryTable())); }},
    };
    return steps;
}

SchemaUpgrade UpgradeSchema(Engine &engine, const QList<SchemaMigration> &steps)
{
    SchemaUpgrade result;
    result.from = StoredSchemaVersion(engine);
    result.to = steps.isEmpty() ? 1 : steps.last().version;
    if (result.from == 0)
        throw EServerError(QStringLiteral("%1 holds no payroll tables").arg(engine.databaseName()));
    if (result.from > result.to)
        throw EServerError(QStringLiteral("%1 holds payroll tables of version %2, newer than this program's %3")
                               .arg(engine.databaseName())
                               .arg(result.from)
                               .arg(result.to));
    if (result.from == result.to)
        return result;

    int expected = result.from + 1;
    WriteTransaction tx(engine);
    for (const SchemaMigration &step : steps) {
        if (step.version <= result.from)
            continue;
        // Versions must follow without a gap: from version 1 with steps 2 and 4, step 2 passes,
        // then 4 meets an expected 3 and raises.
        if (step.version != expected)
            throw EServerError(
                QStringLiteral("No step leads from schema version %1 to %2").arg(expected - 1).arg(expected));
        step.apply(engine);
        result.applied.append(step.summary);
        ++expected;
    }
    StoreSchemaVersion(engine, result.to);
    return result;
}
