#pragma once

#include "moduleentry.h"

#include <QString>
#include <QStringList>

// What zhost was asked to do.
struct HostOptions
{
    enum class Mode { Window, PrintSession, Report, Export };
    Mode mode = Mode::Window;
    QString reportFile;  // Mode::Report: the PDF to write
    // Mode::Report: one PDF per header into the folder reportFile names.
    bool perHeader = false;
    bool totals = false;  // per-header totals and the closing page of exceptions
    bool pdfA = false;    // PDF/A-1b
    QString exportFile;   // Mode::Export: the .xlsx or .csv to write
    QString exportList;   // Mode::Export: headers, novelties, periods; empty: all three
    // The embedded demo database: no protocol and no alias given.
    bool demo = true;
    ModuleEntry::Arguments module;  // the password is read later, never from here
    QStringList warnings;           // for standard error: what the settings held that was ignored
};

// The settings file's name parts: $XDG_CONFIG_HOME/cnmprdef/zhost.ini for the
// user, /etc/xdg/cnmprdef/zhost.ini for the whole machine.
inline constexpr char kSettingsOrganization[] = "cnmprdef";
inline constexpr char kSettingsApplication[] = "zhost";

// The command line over the settings' [connection] group (protocol, server,
// alias, company, user), the user's file over the machine's. Reports usage
// errors and --help the way QCommandLineParser does (exits).
HostOptions ParseHostOptions(const QStringList &arguments);

// True when the arguments need no screen (the session printout, the report,
// the export, the help); read before the application object exists, since it picks the
// platform.
bool NeedsNoScreen(int argc, char **argv);
