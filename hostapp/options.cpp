#include "options.h"

#include <QCommandLineParser>
#include <QDate>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString loginName()
{
    for (const char *var : {"USER", "LOGNAME", "USERNAME"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

}  // namespace

bool NeedsNoScreen(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--print-session", "--help", "--help-all", "-h", "-?"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        if (std::strcmp(argv[i], "--report") == 0 || std::strncmp(argv[i], "--report=", 9) == 0)
            return true;
        if (std::strcmp(argv[i], "--export") == 0 || std::strncmp(argv[i], "--export=", 9) == 0)
            return true;
    }
    return false;
}

HostOptions ParseHostOptions(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Loads the CNmPrdef module and embeds its window.\n"
        "With no connection options it opens the demo database, created on first use.\n"
        "The password comes from the environment variable ZHOST_PASSWORD or, for\n"
        "postgresql on a terminal, from a prompt; never from the command line."));
    p.addHelpOption();
    const QCommandLineOption protocol(QStringLiteral("protocol"),
                                      QStringLiteral("Connection protocol: sqlite or postgresql."),
                                      QStringLiteral("protocol"));
    const QCommandLineOption alias(QStringLiteral("alias"),
                                   QStringLiteral("sqlite: the database file; postgresql: the database."),
                                   QStringLiteral("alias"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("postgresql: host or socket folder, optionally :port."),
                                    QStringLiteral("server"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("User (default: the login name; ADMIN on the demo database)."),
                                  QStringLiteral("user"));
    const QCommandLineOption company(QStringLiteral("company"),
                                     QStringLiteral("Company code (default: 1 on the demo database)."),
                                     QStringLiteral("company"));
    const QCommandLineOption filter(QStringLiteral("filter"),
                                    QStringLiteral("Filter parameters, blank-separated; quote those with blanks."),
                                    QStringLiteral("text"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Client version and date as \"VERSION;DATE\"."),
                                     QStringLiteral("VERSION;DATE"));
    const QCommandLineOption printSession(
        QStringLiteral("print-session"),
        QStringLiteral("Load without a window, print the session as JSON, unload and exit."));
    const QCommandLineOption report(
        QStringLiteral("report"),
        QStringLiteral("Load without a window, write the report of the company's projections to FILE, unload and exit."),
        QStringLiteral("FILE.pdf"));
    const QCommandLineOption exportFile(
        QStringLiteral("export"),
        QStringLiteral("Load without a window, export the company's projections to FILE (.xlsx: a sheet per list;\n"
                       ".csv: the list of --export-list), unload and exit."),
        QStringLiteral("FILE.xlsx|FILE.csv"));
    const QCommandLineOption exportList(QStringLiteral("export-list"),
                                        QStringLiteral("The list --export writes: headers, novelties or periods "
                                                       "(required for .csv; all three by default for .xlsx)."),
                                        QStringLiteral("list"));
    p.addOptions({protocol, alias, server, user, company, filter, version, printSession, report, exportFile, exportList});
    p.process(arguments);
    if (p.isSet(exportFile) && (p.isSet(report) || p.isSet(printSession))) {
        std::fputs("zhost: --export runs on its own, without --report or --print-session\n", stderr);
        std::exit(2);
    }
    if (p.isSet(exportList) && !p.isSet(exportFile)) {
        std::fputs("zhost: --export-list needs --export\n", stderr);
        std::exit(2);
    }
    if (p.isSet(exportFile)) {
        const QString file = p.value(exportFile);
        const QString list = p.value(exportList);
        const bool csv = file.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
        if (!csv && !file.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
            std::fputs("zhost: --export writes a .xlsx or a .csv file\n", stderr);
            std::exit(2);
        }
        if (csv && list.isEmpty()) {
            std::fputs("zhost: a .csv file holds one list: choose it with --export-list headers|novelties|periods\n",
                       stderr);
            std::exit(2);
        }
        if (!list.isEmpty() && list != QStringLiteral("headers") && list != QStringLiteral("novelties")
            && list != QStringLiteral("periods")) {
            std::fputs("zhost: --export-list takes headers, novelties or periods\n", stderr);
            std::exit(2);
        }
    }

    HostOptions o;
    o.mode = p.isSet(printSession) ? HostOptions::Mode::PrintSession
             : p.isSet(report)     ? HostOptions::Mode::Report
             : p.isSet(exportFile) ? HostOptions::Mode::Export
                                   : HostOptions::Mode::Window;
    o.reportFile = p.value(report);
    o.exportFile = p.value(exportFile);
    o.exportList = p.value(exportList);
    o.demo = !p.isSet(protocol) && !p.isSet(alias);
    ModuleEntry::Arguments &m = o.module;
    m.protocol = p.isSet(protocol) ? p.value(protocol) : QStringLiteral("sqlite");
    m.alias = p.value(alias);
    m.server = p.value(server);
    m.user = p.isSet(user) ? p.value(user) : o.demo ? QStringLiteral("ADMIN") : loginName();
    // The demo's first company, as its user is the demo's administrator.
    m.company = p.isSet(company) ? p.value(company) : o.demo ? QStringLiteral("1") : QString();
    m.filter = p.value(filter);
    m.versionDate = p.isSet(version)
                        ? p.value(version)
                        : QStringLiteral(CNM_VERSION ";") + QDate::currentDate().toString(Qt::ISODate);
    return o;
}
