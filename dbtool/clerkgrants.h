#pragma once

#include <QString>
#include <QStringList>

class Engine;

// A clerk signs in to PostgreSQL under a role named exactly as the suite
// user's code (upper case, so written quoted), with writes on the three
// maintained tables and reads on the others. No password: the database's
// administrator sets it (psql's \password), so it is never part of a text
// this program prints.

// The tables a clerk writes.
QStringList MaintainedTables();

// Raises Exception for a code that cannot be a suite user's role: empty, longer
// than the user table holds, or with control characters.
void CheckClerkCode(const QString &code);

// The role's name as SQL writes it: quoted, inner quotes doubled.
QString ClerkRole(const QString &code);

// The statements, role creation first; identifiers quoted, never spliced raw.
QStringList ClerkGrantStatements(const QString &code);

struct ClerkGrantResult
{
    bool roleCreated = false;  // false: the role existed and was kept
};

// Runs the statements in one transaction on a PostgreSQL engine, creating
// the role only when missing.
ClerkGrantResult ApplyClerkGrants(Engine &engine, const QString &code);

// Gives every role that may write the headers the grants of this version
// again, in one transaction, so that clerks granted before an upgrade reach
// the tables it added. Returns the roles' names. PostgreSQL only.
QStringList RenewClerkGrants(Engine &engine);
