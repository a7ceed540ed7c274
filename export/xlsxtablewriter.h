#pragma once

#include "tablewriter.h"

#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <vector>

class SerialWorker;

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Lists as the sheets of one workbook: a bold title row, dates as dates
// (a date format, with the time when a value has one), amounts as numbers
// shown with two decimals, other numbers as numbers. Rows go to the file
// as they are written (the library's constant-memory mode), so a long list
// costs no memory; the workbook is built under a temporary name beside the
// file and takes the file's name only when it is complete. The library's
// calls run on a thread of their own, in batches of rows, while the caller
// reads on: a workbook costs the library far more than reading its rows.
class XlsxTableWriter : public ITableWriter
{
public:
    explicit XlsxTableWriter(const QString &fileName);
    ~XlsxTableWriter() override;

    void beginList(const QString &name, const QList<ExportColumn> &columns) override;
    void writeRow(const QVariantList &cells) override;
    void commit() override;
    int maxLists() const override { return 255; }

    // A sheet name the format takes: at most 31 characters, none of []:*?/\,
    // not already used.
    static QString SheetName(const QString &wanted, const QStringList &used);

private:
    // A cell as the library takes it, made on the caller's thread; a text
    // lies in its batch's buffer, ended by a NUL.
    struct Cell
    {
        enum Kind : quint8 { Empty, Number, Amount, Text, Date, DateTime } kind = Empty;
        int date[5] = {};   // year, month, day, hour, minute
        double number = 0;  // a number; a date's second
        qsizetype text = 0;
    };
    // Rows on their way to the library's thread, a cell per column.
    struct Batch
    {
        quint32 firstRow = 0;
        qsizetype columns = 0;
        std::vector<Cell> cells;
        QByteArray texts;
    };
    static constexpr int kBatchRows = 512;

    void check(int error, const char *what);
    QString incomplete() const;
    // What each sheet's rows take so far, in bytes.
    std::vector<qint64> sheetBytes() const;
    void checkSheetsWhole(const std::vector<qint64> &bytes) const;
    Cell cellOf(const ExportColumn &column, const QVariant &value, QByteArray &texts) const;
    // Sends the rows gathered so far to the library's thread.
    void flushBatch();
    void writeBatch(const Batch &batch);

    QString m_fileName;
    QTemporaryFile m_temporary;
    QByteArray m_temporaryName;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_title = nullptr;
    lxw_format *m_amount = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    QList<ExportColumn> m_columns;
    QStringList m_sheetNames;
    QList<lxw_worksheet *> m_sheets;
    quint32 m_row = 0;
    Batch m_batch;  // the rows gathered since the last was sent
    std::unique_ptr<SerialWorker> m_worker;
};
