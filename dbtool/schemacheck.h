#pragma once

#include <QStringList>

class Engine;

// What differs between the database and the payroll schema of this program:
// missing tables, missing, extra or differently typed columns, another
// primary key, another version. One line each; empty when they agree.
QStringList SchemaDifferences(Engine &engine);
