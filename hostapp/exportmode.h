#pragma once

#include "moduleentry.h"

#include <QString>

// zhost --export: loads the session without showing the window, has the
// module's window export the current company's lists (one list, or the
// three as the sheets of a workbook) to the file, and unloads. Empty when
// the file is written, otherwise what went wrong; loaded tells whether the
// module took the session at all.
QString RunExport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &file, const QString &list,
                  bool &loaded);
