// zhost: loads the module library the way the suite's host does, hands it
// the session and embeds its window.

#include "demodatabase.h"
#include "hardening.h"
#include "hostwindow.h"
#include "moduleentry.h"
#include "options.h"
#include "password.h"
#include "exportmode.h"
#include "reportmode.h"

#include "core/exceptions.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cstdio>

namespace {

// A report or export that fails after the module took the session has its own code, apart from a
// failed load.
enum ExitCode { Ok = 0, LoadFailed = 1, Usage = 2, NoModule = 3, ReportFailed = 4, ExportFailed = 5 };

void printError(const QString &text)
{
    std::fprintf(stderr, "zhost: %s\n", text.toLocal8Bit().constData());
}

// The session the module stored, as its load call published it.
int printSession(ModuleEntry &module, ModuleEntry::Arguments &args)
{
    const quint32 handle = module.load(args);
    // Read after the load and before the close. The module publishes the session before it creates
    // its window, so there can be something to print even when handle is 0.
    const QVariantMap session = qApp->property(CNM_SESSION_PROPERTY).toMap();
    std::fputs(QJsonDocument(QJsonObject::fromVariantMap(session)).toJson().constData(), stdout);
    // Flushed first, so the text is out whatever happens while the module unloads.
    std::fflush(stdout);
    module.close();
    return handle ? Ok : LoadFailed;
}

int showWindow(ModuleEntry &module, ModuleEntry::Arguments &args)
{
    const quint32 handle = module.load(args);
    // QWidget::find knows only the widgets of this process, so an id from elsewhere gives null, as
    // a failed load does.
    QWidget *window = handle ? QWidget::find(WId(handle)) : nullptr;
    if (!window) {
        if (handle)
            printError(QStringLiteral("the module's window %1 is not in this process").arg(handle));
        // A failed load can leave objects behind in the module, so it is closed on this path too.
        module.close();
        return LoadFailed;
    }
    int rc;
    {
        // The callback holds module by reference; module lives in main and outlasts the host
        // window.
        HostWindow host(window, [&module](int w, int h) { module.resize(w, h); });
        host.show();
        rc = QApplication::exec();
        // The module destroys its window before the host window goes.
        module.close();
    }
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    KeepMemoryPrivate();
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // before that.
    if (NeedsNoScreen(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before any load, since the module raises an error without a QApplication in the
    // process.
    QApplication app(argc, argv);
    // The name becomes part of the data folder's path, so it is set before EnsureDemoDatabase asks
    // for that folder.
    QApplication::setApplicationName(QStringLiteral("zhost"));
    // What the clerk sees in the captions of the module's boxes.
    QApplication::setApplicationDisplayName(QStringLiteral("Proyección Definitiva"));
    QApplication::setApplicationVersion(QStringLiteral(CNM_VERSION));

    HostOptions options = ParseHostOptions(QApplication::arguments());
    for (const QString &warning : std::as_const(options.warnings))
        printError(warning);
    // A reference, so the alias and password filled in below land in options.module.
    ModuleEntry::Arguments &args = options.module;
    if (options.demo) {
        try {
            // Replaces any alias taken from the command line.
            args.alias = EnsureDemoDatabase();
        } catch (const Exception &e) {
            printError(e.Message());
            return LoadFailed;
        }
    }
    args.password = ReadPassword(args.user, args.protocol == u"postgresql");

    ModuleEntry module;
    if (!module.open()) {
        printError(module.error());
        return NoModule;
    }
    switch (options.mode) {
    case HostOptions::Mode::PrintSession:
        return printSession(module, args);
    case HostOptions::Mode::Report: {
        bool loaded = false;
        const QString error = RunReport(module, args, options.reportFile, loaded,
                                        {options.perHeader, options.totals, options.pdfA});
        // An empty text means success; otherwise loaded chooses between code 4 and code 1.
        if (error.isEmpty())
            return Ok;
        printError(error);
        return loaded ? ReportFailed : LoadFailed;
    }
    case HostOptions::Mode::Export: {
        bool loaded = false;
        const QString error = RunExport(module, args, options.exportFile, options.exportList, loaded);
        if (error.isEmpty())
            return Ok;
        printError(error);
        // As for the report: 5 when the module had taken the session, 1 when it had not.
        return loaded ? ExportFailed : LoadFailed;
    }
    case HostOptions::Mode::Window:
        // Leaves the switch for the showWindow call that ends main.
        break;
    }
    return showWindow(module, args);
}
