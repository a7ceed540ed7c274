#pragma once

#include <QString>
#include <QVariantMap>

// The load call's arguments 2 to 9, already copied out of the host's text.
struct LoadArguments
{
    QString protocol;
    QString alias;
    QString server;
    QString user;
    QString password;
    QString company;
    QString filter;
    QString versionDate;  // "version;date"
};

// Stores the arguments and the server identities into the session globals,
// splitting the filter parameters, in the order the window's start-up and
// the framework rely on.
void StoreSession(const LoadArguments &args);

// The globals the load call writes, keyed by their names, with the password
// masked; gSlParams is absent until a filter text created it. The module's
// globals are its own, so a host sees them only through this copy, which the
// load call leaves on the application object (CNM_SESSION_PROPERTY).
QVariantMap SessionSnapshot();
