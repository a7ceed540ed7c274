#pragma once

#include "moduleentry.h"

#include <QString>

#include <functional>

class QObject;

// The module exports only its twelve entry points, but its window is a
// widget of this process: loads the session without showing the window,
// hands the window's object of that name to call, and unloads. Returns what
// went wrong, empty when nothing did; `what` names the object in those
// texts ("export", "report"); loaded tells whether the module took the
// session at all. call returns its own failure, empty for none.
QString WithModuleObject(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &objectName,
                         const QString &what, bool &loaded, const std::function<QString(QObject *)> &call);
