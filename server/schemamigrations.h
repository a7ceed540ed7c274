#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Engine;

// One step of the payroll schema: what turns a database of the version before
// it into `version`. Steps change tables only; the version record is kept by
// UpgradeSchema.
struct SchemaMigration
{
    int version = 0;
    QString summary;  // one line, shown when the step runs
    std::function<void(Engine &)> apply;
};

// The steps after version 1 (the first schema), oldest first. A new version is
// one entry here, together with its tables or columns in PayrollTables(), so
// that a database created afresh and one upgraded end the same.
const QList<SchemaMigration> &PayrollMigrations();

struct SchemaUpgrade
{
    int from = 0;
    int to = 0;
    QStringList applied;  // the summaries of the steps run, in order
};

// Runs the steps a database lacks, all of them and the new version record in
// one transaction: a step that fails leaves the database as it was. Raises
// EServerError for a database without payroll tables, or of a version newer
// than the last step or unknown to the steps.
SchemaUpgrade UpgradeSchema(Engine &engine, const QList<SchemaMigration> &steps = PayrollMigrations());
