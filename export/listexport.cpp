/*
 * Copies each list from its row source to the table writer for the file, converting cell by cell,
 * and commits only after the last one. Leaving earlier, by cancelling or by an exception, destroys
 * the writer uncommitted.
 */
#include "listexport.h"

#include "tablewriter.h"

ExportResult ExportLists(const QString &fileName, std::vector<ExportList> &lists, const ExportProgress &progress)
{
    std::unique_ptr<ITableWriter> writer = CreateTableWriter(fileName);
    // Tested before any row is read, so an export with too many lists fails at once.
    if (int(lists.size()) > writer->maxLists())
        throw EExportError(
            QStringLiteral("Un archivo CSV guarda una sola lista; el archivo \"%1\" no se escribió.").arg(fileName));
    qint64 written = 0;
    QVariantList cells;
    for (ExportList &list : lists) {
        // a look before each list is read: the clerk may cancel before anything is
        if (progress && !progress(written))
            return ExportResult::Cancelled;
        writer->beginList(list.name, list.columns);
        cells.resize(list.columns.size());
        while (list.rows->next()) {
            for (qsizetype i = 0; i < list.columns.size(); ++i)
                cells[i] = ExportCellValue(list.columns[i], list.rows->value(list.columns[i].field));
            writer->writeRow(cells);
            ++written;
            if (progress && written % 256 == 0 && !progress(written))
                return ExportResult::Cancelled;
        }
    }
    // The last chance to cancel, since the commit below puts the file in place.
    if (progress && !progress(written))
        return ExportResult::Cancelled;
    writer->commit();
    return ExportResult::Written;
}
