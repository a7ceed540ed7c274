#include "demodatabase.h"

#include "demodata.h"
#include "engine.h"
#include "schema.h"
#include "schemamigrations.h"

#include "core/exceptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QString EnsureDemoDatabase()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Exception(QStringLiteral("No data folder for the demo database (%1).").arg(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("demo.sqlite"));
    if (QFile::exists(file)) {
        // a demo database made by an earlier version of the program gets
        // the tables added since, its rows kept
        SConnectionParams existing;
        existing.protocol = QStringLiteral("sqlite");
        existing.alias = file;
        auto engine = Engine::open(existing, Engine::Mode::Maintain);
        if (StoredSchemaVersion(*engine) < PayrollSchemaVersion())
            UpgradeSchema(*engine);
        return file;
    }

    // Built under another name and renamed once complete, so a run that
    // fails half-way leaves nothing that looks like a demo database.
    const QString partial = file + QStringLiteral(".part");
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(partial + QLatin1String(suffix));
    SConnectionParams params;
    params.protocol = QStringLiteral("sqlite");
    params.alias = partial;
    CreateSchema(params);
    FillDemo(params, DemoOptions());
    if (!QFile::rename(partial, file))
        throw Exception(QStringLiteral("Cannot create the demo database %1.").arg(file));
    return file;
}
