/*
 * Composes the SQL that gives a payroll clerk's PostgreSQL role its table rights, then either
 * hands it back as text or runs it on an engine. One private function builds the GRANT list, so
 * the printed, applied and renewed rights are the same three statements. A code from the caller is
 * checked first and quoted second; names read back from the server are only quoted.
 */
#include "clerkgrants.h"

#include "engine.h"
#include "schema.h"

#include "core/exceptions.h"

namespace {

// As the suite's user table holds the code.
constexpr int kMaxCodeLength = 8;

// Takes every payroll table a clerk does not write, so a table added to the schema becomes
// readable without an edit here.
QStringList readTables()
{
    const QStringList written = MaintainedTables();
    QStringList tables;
    for (const TableDef &t : PayrollTables())
        if (!written.contains(t.name))
            tables.append(t.name);
    tables.append(SchemaVersionTable());
    return tables;
}

QStringList grants(const QString &role)
{
    return {QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2")
                .arg(MaintainedTables().join(QLatin1String(", ")), role),
            QStringLiteral("GRANT SELECT ON %1 TO %2").arg(readTables().join(QLatin1String(", ")), role),
            // the server appends the clerk's changes to their history; nobody rewrites it
            QStringLiteral("GRANT INSERT ON %1 TO %2").arg(ChangeHistoryTable(), role)};
}

}  // namespace

QStringList MaintainedTables()
{
    // NM_PRDEF must stay first: RenewClerkGrants finds the clerks by who may INSERT into the first
    // entry.
    return {QStringLiteral("NM_PRDEF"), QStringLiteral("NM_PRNOV"), QStringLiteral("NM_PRPAN")};
}

void CheckClerkCode(const QString &code)
{
    if (code.isEmpty())
        throw Exception(QStringLiteral("A clerk's role needs the suite user's code."));
    if (code.size() > kMaxCodeLength)
        throw Exception(QStringLiteral("A suite user's code has at most %1 characters.").arg(kMaxCodeLength));
    for (const QChar c : code)
        if (c.category() == QChar::Other_Control || c.isSpace())
            throw Exception(QStringLiteral("A suite user's code holds no blanks or control characters."));
}

QString ClerkRole(const QString &code)
{
    QString q = code;
    // Doubling keeps an inner quote from ending the identifier: AD"M becomes "AD""M".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QStringList ClerkGrantStatements(const QString &code)
{
    CheckClerkCode(code);
    const QString role = ClerkRole(code);
    return QStringList{QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)} + grants(role);
}

// The table's access list yields the roles; to_regclass gets the name in lower case, as PostgreSQL
// stores unquoted identifiers.
QStringList RenewClerkGrants(Engine &engine)
{
    WriteTransaction tx(engine);
    // the owner's own entry aside: it holds every privilege anyway
    const SqlAnswer holders = engine.query(
        {QStringLiteral("SELECT DISTINCT r.rolname FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a "
                        "JOIN pg_roles r ON r.oid = a.grantee "
                        "WHERE c.oid = to_regclass(%1) AND a.privilege_type = 'INSERT' AND a.grantee <> c.relowner "
                        "ORDER BY r.rolname")
             .arg(engine.placeholder(1)),
         {MaintainedTables().first().toLower()}});
    QStringList roles;
    for (const SRow &r : holders.rows) {
        const QString name = r.value(0).toString();
        for (const QString &statement : grants(ClerkRole(name)))
            engine.executeScript(statement);
        roles.append(name);
    }
    return roles;
}

ClerkGrantResult ApplyClerkGrants(Engine &engine, const QString &code)
{
    CheckClerkCode(code);
    const QString role = ClerkRole(code);
    ClerkGrantResult result;
    WriteTransaction tx(engine);
    // The raw code is bound as a parameter here, since pg_roles holds the name without the quotes
    // that ClerkRole adds.
    const SqlAnswer found = engine.query(
        {QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = %1").arg(engine.placeholder(1)), {code}});
    if (found.rows.isEmpty()) {
        engine.executeScript(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        result.roleCreated = true;
    }
    // Runs for a kept role too; granting a right that is already held changes nothing in
    // PostgreSQL.
    for (const QString &statement : grants(role))
        engine.executeScript(statement);
    return result;
}
