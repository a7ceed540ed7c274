// cnmprdb: creates, upgrades and checks an office's payroll database, and
// gives PostgreSQL clerks their roles.
//   cnmprdb create  (--file FILE | --pg CONNINFO)
//   cnmprdb upgrade (--file FILE | --pg CONNINFO)
//   cnmprdb check   (--file FILE | --pg CONNINFO)
//   cnmprdb grants  --user CODE [--pg CONNINFO --apply]

#include "clerkgrants.h"
#include "schemacheck.h"

#include "engine.h"
#include "pgengine.h"
#include "schema.h"
#include "schemamigrations.h"

#include "core/exceptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Reads one command and its options, works on an SQLite or PostgreSQL payroll database, and turns
// the outcome into an exit status. main rejects unfit combinations of options before anything is
// opened, builds the connection parameters and passes them to the function of the command. Those
// functions report results on stdout and refusals on stderr, and let exceptions rise to main,
// which prints them and returns 1. The grants command takes a path of its own, because it needs no
// database unless it is told to apply.
enum ExitCode { Ok = 0, Failed = 1, Usage = 2 };

// Goes to stdout, which for grants is the SQL script itself, so errors must stay out of it.
void say(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
}

void complain(const QString &text)
{
    std::fprintf(stderr, "cnmprdb: %s\n", text.toLocal8Bit().constData());
}

// The path of an SQLite file travels in alias, where create and existsOrSays look for it again to
// test the file on disk.
SConnectionParams target(const QString &file, const QString &pg)
{
    if (!file.isEmpty()) {
        SConnectionParams params;
        params.protocol = QStringLiteral("sqlite");
        params.alias = file;
        return params;
    }
    return PgConnectionParams(pg);
}

int create(const SConnectionParams &params)
{
    // A file this run made is taken away again when the schema cannot be
    // written, so a failed run leaves nothing that looks like a database.
    const bool newFile = params.protocol == u"sqlite" && !QFileInfo::exists(params.alias);
    try {
        // The engine lives inside the try block, so unwinding destroys it before the handler
        // deletes the files it had open.
        auto engine = Engine::open(params, Engine::Mode::Maintain);
        if (HasSchemaTables(*engine)) {
            complain(
                QStringLiteral("%1 already holds payroll tables; nothing was changed").arg(engine->databaseName()));
            return Failed;
        }
        // Reached only when no payroll tables were found, so a database that holds them is refused
        // before anything is prepared or written.
        engine->prepareNewDatabase();
        CreateSchema(*engine);
        say(QStringLiteral("%1: payroll schema version %2 created, no rows")
                .arg(engine->databaseName())
                .arg(PayrollSchemaVersion()));
        return Ok;
    } catch (const Exception &) {
        // SQLite in write-ahead mode keeps -wal and -shm files beside the database; a leftover log
        // must not meet a later file of the same name.
        if (newFile)
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(params.alias + QLatin1String(suffix));
        // Thrown on so that main still prints the reason and returns 1.
        throw;
    }
}

// Opening an SQLite file creates it; a database to read or upgrade must be there already.
bool existsOrSays(const SConnectionParams &params)
{
    // Only SQLite is tested here; a PostgreSQL database that is missing shows when the connection
    // is opened.
    if (params.protocol != u"sqlite" || QFileInfo::exists(params.alias))
        return true;
    complain(QStringLiteral("Database file '%1' does not exist").arg(params.alias));
    return false;
}

int upgrade(const SConnectionParams &params)
{
    if (!existsOrSays(params))
        return Failed;
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const SchemaUpgrade done = UpgradeSchema(*engine);
    if (done.applied.isEmpty()) {
        say(QStringLiteral("%1: schema version %2 is current; nothing to do").arg(engine->databaseName()).arg(done.to));
        return Ok;
    }
    for (const QString &step : done.applied)
        say(QStringLiteral("  %1").arg(step));
    // clerks granted before keep posting: the new tables get their grants
    if (params.protocol == u"postgresql") {
        // The query behind this reads PostgreSQL's catalog, so it must not run on SQLite, which
        // has no roles.
        const QStringList roles = RenewClerkGrants(*engine);
        if (!roles.isEmpty())
            say(QStringLiteral("  grants renewed for the clerks %1").arg(roles.join(QLatin1String(", "))));
    }
    say(QStringLiteral("%1: schema upgraded from version %2 to %3")
            .arg(engine->databaseName())
            .arg(done.from)
            .arg(done.to));
    return Ok;
}

// Differences count as failure, so a script can tell a matching database from another by the exit
// status alone.
int check(const SConnectionParams &params)
{
    if (!existsOrSays(params))
        return Failed;
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const QStringList differences = SchemaDifferences(*engine);
    if (differences.isEmpty()) {
        say(QStringLiteral("%1: payroll schema version %2, as expected")
                .arg(engine->databaseName())
                .arg(PayrollSchemaVersion()));
        return Ok;
    }
    say(QStringLiteral("%1 differs from payroll schema version %2:")
            .arg(engine->databaseName())
            .arg(PayrollSchemaVersion()));
    for (const QString &d : differences)
        say(QStringLiteral("  %1").arg(d));
    return Failed;
}

// Without apply no connection is opened: the statements are only printed, each closed with a
// semicolon so that psql can run them.
int grants(const QString &code, const QString &pg, bool apply)
{
    if (!apply) {
        for (const QString &statement : ClerkGrantStatements(code))
            say(statement + QLatin1Char(';'));
        // The leading dashes make this line an SQL comment, so the output stays a valid script.
        say(QStringLiteral("-- then, in psql: \\password %1").arg(ClerkRole(code)));
        return Ok;
    }
    auto engine = Engine::open(PgConnectionParams(pg), Engine::Mode::Maintain);
    const ClerkGrantResult r = ApplyClerkGrants(*engine, code);
    // One arg call fills all three places in a single pass, so a code that contains %3 is printed
    // as it is.
    say(QStringLiteral("%1: role %2 %3 and granted its tables")
            .arg(engine->databaseName(), code,
                 r.roleCreated ? QStringLiteral("created (set its password with psql's \\password)")
                               : QStringLiteral("kept")));
    return Ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cnmprdb"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Sets up the payroll database of an office.\n"
                       "  create   the schema and its version in an empty database, no rows\n"
                       "  upgrade  an older schema to this program's version, in one transaction\n"
                       "  check    compares the database with the schema and says what differs\n"
                       "  grants   the PostgreSQL role and grants a clerk needs: printed, or run with --apply"));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("create, upgrade, check or grants"));
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("The embedded database: an SQLite file."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption pg(QStringLiteral("pg"),
                                QStringLiteral("A PostgreSQL database as a libpq connection string, e.g. "
                                               "\"host=db.office dbname=payroll user=postgres\"."),
                                QStringLiteral("CONNINFO"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("grants: the suite user's code, e.g. ADMIN."),
                                  QStringLiteral("CODE"));
    const QCommandLineOption apply(QStringLiteral("apply"), QStringLiteral("grants: run them on the --pg database."));
    p.addOptions({file, pg, user, apply});
    // Ends the program itself for --help and for an unknown option, so the code below sees only
    // options that parsed.
    p.process(app);

    const QStringList positional = p.positionalArguments();
    const QString command = positional.value(0);
    const bool onDatabase = command == u"create" || command == u"upgrade" || command == u"check";
    if (positional.size() != 1 || !(onDatabase || command == u"grants")) {
        complain(QStringLiteral("name one command: create, upgrade, check or grants (see --help)"));
        return Usage;
    }
    // Equal flags mean both or neither was given; exactly one must be.
    if (onDatabase && p.isSet(file) == p.isSet(pg)) {
        complain(QStringLiteral("%1 needs either --file FILE or --pg CONNINFO").arg(command));
        return Usage;
    }
    // --apply and --pg go together: grants --user ADMIN prints, adding both runs, adding one alone
    // is a usage error. --file is refused since the roles exist only on PostgreSQL.
    if (command == u"grants" && (!p.isSet(user) || p.isSet(file) || p.isSet(apply) != p.isSet(pg))) {
        complain(QStringLiteral("grants needs --user CODE, and --pg CONNINFO together with --apply to run them"));
        return Usage;
    }

    try {
        if (command == u"grants")
            return grants(p.value(user), p.value(pg), p.isSet(apply));
        const SConnectionParams params = target(p.value(file), p.value(pg));
        if (command == u"create")
            return create(params);
        if (command == u"upgrade")
            return upgrade(params);
        return check(params);
    } catch (const Exception &e) {
        complain(e.Message());
        return Failed;
    }
}
