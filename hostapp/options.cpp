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
    p.addOptions({protocol, alias, server, user, company, filter, version, printSession, report});
    const QCommandLineOption perHeader(
        QStringLiteral("per-header"),
        QStringLiteral("With --report: one PDF per projection into the folder given,\n"
                       "named company_employee_contract.pdf."));
    const QCommandLineOption totals(
        QStringLiteral("totals"),
        QStringLiteral("With --report: totals under each projection and a closing page of exceptions."));
    const QCommandLineOption pdfA(QStringLiteral("pdfa"), QStringLiteral("With --report: write PDF/A-1b."));
    p.addOptions({perHeader, totals, pdfA});
    p.process(arguments);
    if (!p.isSet(report) && (p.isSet(perHeader) || p.isSet(totals) || p.isSet(pdfA))) {
        std::fputs("zhost: --per-header, --totals and --pdfa go with --report\n", stderr);
        std::exit(2);
    }

    HostOptions o;
    o.mode = p.isSet(printSession) ? HostOptions::Mode::PrintSession
             : p.isSet(report)     ? HostOptions::Mode::Report
                                   : HostOptions::Mode::Window;
    o.reportFile = p.value(report);
    o.perHeader = p.isSet(perHeader);
    o.totals = p.isSet(totals);
    o.pdfA = p.isSet(pdfA);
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
