/*
 * Turns zhost's command line and settings file into a HostOptions: it parses, refuses combinations
 * that do not go together, then fills the connection values from the command line, the settings or
 * a default. ConnectionSettings supplies the middle source and collects warnings, which are handed
 * on in the result and not printed here. NeedsNoScreen() is a separate, cruder scan of argv that
 * works without the parser, so an option that needs no window has to be known to both. Usage
 * errors end the process, so a caller gets back only options that passed the checks.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDate>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first variable that is set and not empty wins: with USER empty and LOGNAME=clerk the result
// is clerk. When none helps, the result is a null string.
QString loginName()
{
    for (const char *var : {"USER", "LOGNAME", "USERNAME"}) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// The default connection an office gives its clerks, so that zhost starts
// with no options. A password is never taken from there: the file is plain
// text that anyone with the account, or a backup of it, can read.
class ConnectionSettings
{
public:
    // allKeys() must run before beginGroup(), which would narrow it to the [connection] group.
    // Only the last part of a key is compared, in any case: connection/password and
    // old/db/Password both give a warning, connection/password2 does not. The value itself never
    // goes into the warning.
    ConnectionSettings()
        : m_settings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(kSettingsOrganization),
                     QLatin1String(kSettingsApplication))
    {
        // in whichever group it was put
        for (const QString &key : m_settings.allKeys())
            if (key.section(u'/', -1).compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
                m_warnings.append(QStringLiteral("the settings hold a password (%1, key %2); it is ignored: "
                                                 "give it in ZHOST_PASSWORD or at the prompt")
                                      .arg(m_settings.fileName(), key));
        m_settings.beginGroup(QStringLiteral("connection"));
    }

    // A value of blanks only counts as missing, since has() tests the trimmed text. The key is
    // relative to the group opened in the constructor, so alias reads connection/alias.
    QString value(const QString &key) const { return m_settings.value(key).toString().trimmed(); }
    bool has(const QString &key) const { return !value(key).isEmpty(); }
    QStringList warnings() const { return m_warnings; }

private:
    QSettings m_settings;
    QStringList m_warnings;
};

}  // namespace

// Whole arguments are compared, apart from the two forms with an equals sign. The 9 characters of
// --export= keep --export-list=headers from matching, as its ninth character is a hyphen.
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

// process() comes first, as isSet() and value() have meaning only after it. The checks follow, and
// the settings are opened only once the usage is right. The password in the result is left empty.
HostOptions ParseHostOptions(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Loads the CNmPrdef module and embeds its window.\n"
                       "The options protocol, server, alias, company and user default to the [connection]\n"
                       "group of ~/.config/cnmprdef/zhost.ini, then of /etc/xdg/cnmprdef/zhost.ini.\n"
                       "With no protocol and no alias there either, it opens the demo database, created on first use.\n"
                       "The password comes from the environment variable ZHOST_PASSWORD or, for\n"
                       "postgresql on a terminal, from a prompt; never from the command line.\n"
                       "postgresql: --server takes libpq keywords after the host, for TLS for example:\n"
                       "  --server \"dbhost:5432 sslmode=verify-full sslrootcert=/etc/ssl/payroll-ca.pem\"\n"
                       "(sslmode, sslrootcert, sslcert, sslkey, sslcrl, connect_timeout, keepalives and\n"
                       "the like; not user, password or dbname, which have options of their own).\n"
                       "libpq also honours its environment: PGSSLMODE, PGSSLROOTCERT, PGSSLCERT,\n"
                       "PGSSLKEY, PGCONNECT_TIMEOUT, PGPASSFILE and the other PG* variables."));
    p.addHelpOption();
    // The names of protocol, alias, server, user and company are also the keys looked up in the
    // settings file, so renaming one of these options changes the key an office has to write.
    const QCommandLineOption protocol(QStringLiteral("protocol"),
                                      QStringLiteral("Connection protocol: sqlite or postgresql."),
                                      QStringLiteral("protocol"));
    const QCommandLineOption alias(QStringLiteral("alias"),
                                   QStringLiteral("sqlite: the database file; postgresql: the database."),
                                   QStringLiteral("alias"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("postgresql: host or socket folder, optionally :port, then "
                                                   "libpq keyword=value pairs such as sslmode=verify-full."),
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
        QStringLiteral(
            "Load without a window, write the report of the company's projections to FILE, unload and exit."),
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
    const QCommandLineOption perHeader(QStringLiteral("per-header"),
                                       QStringLiteral("With --report: one PDF per projection into the folder given,\n"
                                                      "named company_employee_contract.pdf."));
    const QCommandLineOption totals(
        QStringLiteral("totals"),
        QStringLiteral("With --report: totals under each projection and a closing page of exceptions."));
    const QCommandLineOption pdfA(QStringLiteral("pdfa"), QStringLiteral("With --report: write PDF/A-1b."));
    p.addOptions({protocol, alias, server, user, company, filter, version, printSession, report, exportFile, exportList,
                  perHeader, totals, pdfA});
    p.process(arguments);
    // The parser checks options one at a time, not how they combine. These checks do, and end with
    // status 2 before the module is touched.
    if (!p.isSet(report) && (p.isSet(perHeader) || p.isSet(totals) || p.isSet(pdfA))) {
        std::fputs("zhost: --per-header, --totals and --pdfa go with --report\n", stderr);
        std::exit(2);
    }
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
        // The extension alone picks the format, in any case: out.CSV is a .csv file. The list
        // names are compared exactly, so --export-list Headers is refused.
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
    // The order settles what the checks let pass: --print-session with --report x.pdf gives
    // PrintSession, though reportFile is still filled in. Export cannot meet either of them,
    // having been refused above.
    o.mode = p.isSet(printSession) ? HostOptions::Mode::PrintSession
             : p.isSet(report)     ? HostOptions::Mode::Report
             : p.isSet(exportFile) ? HostOptions::Mode::Export
                                   : HostOptions::Mode::Window;
    o.reportFile = p.value(report);
    o.exportFile = p.value(exportFile);
    o.exportList = p.value(exportList);
    o.perHeader = p.isSet(perHeader);
    o.totals = p.isSet(totals);
    o.pdfA = p.isSet(pdfA);

    const ConnectionSettings settings;
    o.warnings = settings.warnings();
    // the command line first, then the settings
    const auto given = [&](const QCommandLineOption &option) {
        return p.isSet(option) || settings.has(option.names().first());
    };
    // An option given empty still counts as given and hides the settings: --alias "" yields an
    // empty alias even when the file has one. An empty value in the file, by contrast, counts as
    // not given.
    const auto valueOf = [&](const QCommandLineOption &option) {
        return p.isSet(option) ? p.value(option) : settings.value(option.names().first());
    };
    // The demo depends on protocol and alias alone, so --server by itself still opens it. With
    // --alias pay.db and no settings, demo is false: the protocol becomes sqlite, the user the
    // login name, and the company stays empty. With no options and no settings, the three become
    // sqlite, ADMIN and 1.
    o.demo = !given(protocol) && !given(alias);
    ModuleEntry::Arguments &m = o.module;
    m.protocol = given(protocol) ? valueOf(protocol) : QStringLiteral("sqlite");
    m.alias = valueOf(alias);
    m.server = valueOf(server);
    m.user = given(user) ? valueOf(user) : o.demo ? QStringLiteral("ADMIN") : loginName();
    // The demo's first company, as its user is the demo's administrator.
    m.company = given(company) ? valueOf(company) : o.demo ? QStringLiteral("1") : QString();
    // The filter and the version come from the command line only; keys of those names in the
    // settings are not read.
    m.filter = p.value(filter);
    m.versionDate = p.isSet(version) ? p.value(version)
                                     : QStringLiteral(CNM_VERSION ";") + QDate::currentDate().toString(Qt::ISODate);
    return o;
}
