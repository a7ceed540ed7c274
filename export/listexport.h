#pragma once

#include "exportcolumn.h"
#include "rowsource.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One list of an export: the sheet's name, its columns and its rows.
struct ExportList
{
    QString name;
    QList<ExportColumn> columns;
    std::unique_ptr<IRowSource> rows;
};

// Told of the rows written so far (of all lists); false cancels the export.
using ExportProgress = std::function<bool(qint64 rowsWritten)>;

enum class ExportResult { Written, Cancelled };

// Writes the lists into the file, in the format of its extension (.xlsx:
// a sheet per list; .csv: one list only). The file appears only once it is
// complete: a cancelled export, and one that fails, leave no file (and an
// older file of the name as it was). Failures raise, EExportError for the
// file, the dataset's and the server's errors for the rows.
ExportResult ExportLists(const QString &fileName, std::vector<ExportList> &lists, const ExportProgress &progress = {});
