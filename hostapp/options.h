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
    QString exportFile;  // Mode::Export: the .xlsx or .csv to write
    QString exportList;  // Mode::Export: headers, novelties, periods; empty: all three
    // The embedded demo database: no protocol and no alias given.
    bool demo = true;
    ModuleEntry::Arguments module;  // the password is read later, never from here
};

// Reports usage errors and --help the way QCommandLineParser does (exits).
HostOptions ParseHostOptions(const QStringList &arguments);

// True when the arguments need no screen (the session printout, the report,
// the export, the help); read before the application object exists, since it picks the
// platform.
bool NeedsNoScreen(int argc, char **argv);
