// cnmprdemo: writes the demo data into a new SQLite file or a PostgreSQL
// database.
//   cnmprdemo --out FILE [--size N] [--headers N] [--third-parties N] [--force]
//   cnmprdemo --pg CONNINFO [...]
// --size N: N employees of company 1 and proportional amounts; --headers and
// --third-parties set company 1's counts of those on their own.

#include "demodata.h"
#include "engine.h"
#include "pgengine.h"
#include "schema.h"

#include "core/exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Lets main end a malformed command line in one expression: status 2 marks wrong arguments, while
// 1 marks a refused or failed run.
int usage()
{
    std::fputs("usage: cnmprdemo --out FILE [--size N] [--headers N] [--third-parties N] [--force]\n"
               "       cnmprdemo --pg CONNINFO [--size N] [--headers N] [--third-parties N] [--force]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString out, pg;
    // A count of -1 means not given: it reaches fillTables unchanged and is derived there from the
    // employees. 0 is a real request for none.
    int size = 40, headers = -1, parties = -1;
    bool force = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The reference stays on the option's name after ++i has moved on to its value, so the
        // later tests and the error text still see the option.
        const QString &a = args[i];
        if (a == QLatin1String("--force")) {
            force = true;
        } else if ((a == QLatin1String("--out") || a == QLatin1String("--pg")) && i + 1 < args.size()) {
            (a == QLatin1String("--out") ? out : pg) = args[++i];
        } else if ((a == QLatin1String("--size") || a == QLatin1String("--headers")
                    || a == QLatin1String("--third-parties"))
                   && i + 1 < args.size()) {
            bool ok = false;
            const int value = args[++i].toInt(&ok);
            // The lower bound depends on the option: "--headers 0" passes, while "--size 0" and
            // "--headers -1" end with status 2.
            if (!ok || value < (a == QLatin1String("--size") ? 1 : 0)) {
                std::fprintf(stderr, "cnmprdemo: %s needs a number\n", qPrintable(a));
                return 2;
            }
            (a == QLatin1String("--size") ? size : a == QLatin1String("--headers") ? headers : parties) = value;
        } else {
            return usage();
        }
    }
    // Both empty or both given compare equal, so exactly one target gets through.
    if (out.isEmpty() == pg.isEmpty())
        return usage();

    try {
        SConnectionParams params;
        if (!out.isEmpty()) {
            const QFileInfo file(out);
            // A missing or zero-length file counts as free and needs no --force.
            if (file.exists() && file.size() > 0) {
                if (!force) {
                    std::fprintf(stderr, "cnmprdemo: %s exists; use --force to replace it\n",
                                 qPrintable(QFileInfo(out).absoluteFilePath()));
                    return 1;
                }
                // SQLite keeps its write-ahead log and shared memory beside the database under
                // these suffixes; left behind, they would belong to a file that is gone.
                for (const char *suffix : {"", "-wal", "-shm"})
                    QFile::remove(out + QLatin1String(suffix));
            }
            params.protocol = QStringLiteral("sqlite");
            params.alias = out;
        } else {
            params = PgConnectionParams(pg);
        }
        auto engine = Engine::open(params, Engine::Mode::Maintain);
        // Asked before the schema is created, so a refusal comes ahead of the steps that write
        // tables.
        if (!force && HasSchemaTables(*engine)) {
            std::fprintf(stderr, "cnmprdemo: the database already holds payroll tables; use --force to replace them\n");
            return 1;
        }
        engine->prepareNewDatabase();
        CreateSchema(*engine, force);
        DemoOptions options = DemoOptions::ofSize(size);
        options.headers = headers;
        options.thirdParties = parties;
        // The transaction has been committed when FillDemo returns, so the printed counts are of
        // stored rows.
        const DemoCounts n = FillDemo(*engine, options);
        std::printf("companies: %d\nusers: %d\nemployees: %d\ncontracts: %d\nthird parties: %d\n"
                    "headers: %d\nprojected novelties: %d\nbonus periods: %d\nnovelties: %d\n",
                    n.companies, n.users, n.employees, n.contracts, n.thirdParties, n.headers, n.projectedNovelties,
                    n.bonusPeriods, n.novelties);
        return 0;
    } catch (const Exception &e) {
        std::fprintf(stderr, "cnmprdemo: %s\n", e.what());
        return 1;
    }
}
