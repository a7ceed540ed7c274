#pragma once

#include "exportcolumn.h"

#include "core/exceptions.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

// A file that could not be written, in words the clerk understands.
class EExportError : public Exception
{
public:
    using Exception::Exception;
};

// Writes lists into one file. Nothing is seen at the file's name until
// commit(): a writer destroyed before (a cancelled or failed export) leaves
// no file, and an older file of that name stays as it was.
class ITableWriter
{
public:
    virtual ~ITableWriter() = default;
    // Starts a list: a sheet of that name, its title row.
    virtual void beginList(const QString &name, const QList<ExportColumn> &columns) = 0;
    // One row, a value per column, as ExportCellValue gives them.
    virtual void writeRow(const QVariantList &cells) = 0;
    virtual void commit() = 0;
    // How many lists the format holds in one file.
    virtual int maxLists() const = 0;
};

// The writer for the file's extension: .xlsx or .csv (in any case).
// Raises EExportError for another one.
std::unique_ptr<ITableWriter> CreateTableWriter(const QString &fileName);
