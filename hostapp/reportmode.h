#pragma once

#include "moduleentry.h"

#include <QString>

// zhost --report: loads the session without showing the window, has the
// module's window write the report of the current company's projections to
// the PDF file, and unloads. Empty when the file is written, otherwise what
// went wrong; loaded tells whether the module took the session at all.
QString RunReport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &pdfFile, bool &loaded);
