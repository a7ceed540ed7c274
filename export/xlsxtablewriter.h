#pragma once

#include "tablewriter.h"

#include <QString>
#include <QTemporaryFile>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Lists as the sheets of one workbook: a bold title row, dates as dates
// (a date format, with the time when a value has one), amounts as numbers
// shown with two decimals, other numbers as numbers. Rows go to the file
// as they are written (the library's constant-memory mode), so a long list
// costs no memory; the workbook is built under a temporary name beside the
// file and takes the file's name only when it is complete.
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
    void check(int error, const char *what);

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
};
