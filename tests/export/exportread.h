#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Readers of what the exports write, independent of the writers: a CSV
// parser after RFC 4180 and a reader of a workbook's sheets through
// Debian's unzip.
namespace ExportRead {

// The records of a CSV text. Sets *crlfOnly to whether every line break
// outside quotes is CR LF; a malformed text (a stray quote) gives no record.
QList<QStringList> parseCsv(const QByteArray &utf8, bool *crlfOnly = nullptr);
QList<QStringList> readCsv(const QString &fileName, bool *crlfOnly = nullptr);

struct Cell
{
    enum Type { Empty, Number, Text };
    Type type = Empty;
    double number = 0;
    QString text;
    QString format;  // the number format of the cell's style; empty: General
};

struct Sheet
{
    QString name;
    QList<QList<Cell>> rows;  // in row order, each cell at its column
};

bool unzipAvailable();
// The sheets in workbook order; empty when the file is no workbook.
QList<Sheet> readXlsx(const QString &fileName);
// The size of a member of the workbook, unpacked; -1 when it has none such.
qint64 memberSize(const QString &fileName, const QString &member);

// The day number a spreadsheet stores for a date-time (days since
// 1899-12-30, the time as the fraction).
double serialOf(const QDateTime &dt);

}  // namespace ExportRead
