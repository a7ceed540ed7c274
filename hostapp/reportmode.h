#pragma once

#include "moduleentry.h"

#include <QString>

// zhost --report: loads the session without showing the window, has the
// module's window write the report of the current company's projections to
// the PDF file, and unloads. Empty when the file is written, otherwise what
// went wrong; loaded tells whether the module took the session at all.
// The options go to the module only when one is set, so a plain run asks it
// exactly what it always did.
struct ReportRunOptions
{
    bool perHeader = false;  // pdfFile names a folder
    bool totals = false;
    bool pdfA = false;
};
QString RunReport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &pdfFile, bool &loaded,
                  const ReportRunOptions &options = {});
