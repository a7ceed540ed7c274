/*
 * Maps a file name to a writer by its ending alone: "a.csv.xlsx" gets the workbook writer.
 */
#include "tablewriter.h"

#include "csvtablewriter.h"
#include "xlsxtablewriter.h"

std::unique_ptr<ITableWriter> CreateTableWriter(const QString &fileName)
{
    // A missing folder raises here already, from the constructor.
    if (fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return std::make_unique<XlsxTableWriter>(fileName);
    if (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return std::make_unique<CsvTableWriter>(fileName);
    throw EExportError(QStringLiteral("El archivo \"%1\" no termina en .xlsx ni en .csv.").arg(fileName));
}
