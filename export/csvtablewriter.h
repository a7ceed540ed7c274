#pragma once

#include "tablewriter.h"

#include <QSaveFile>

// One list as comma-separated values: UTF-8, a title row, CRLF line ends,
// and a field with a comma, a double quote or a line break quoted, its
// quotes doubled. Dates read yyyy-MM-dd (with HH:mm:ss when they carry a
// time), numbers with a decimal point and no grouping, amounts with two
// decimals, so that any program reads them back exactly.
class CsvTableWriter : public ITableWriter
{
public:
    explicit CsvTableWriter(const QString &fileName);
    ~CsvTableWriter() override;

    void beginList(const QString &name, const QList<ExportColumn> &columns) override;
    void writeRow(const QVariantList &cells) override;
    void commit() override;
    int maxLists() const override { return 1; }

    // One field as it is written.
    static QString Field(const QString &text);
    static QString CellText(const ExportColumn &column, const QVariant &cell);

private:
    void writeLine();
    void flush(bool force);

    QString m_fileName;
    QSaveFile m_file;
    QList<ExportColumn> m_columns;
    bool m_begun = false;
    QString m_line;
    QByteArray m_buffer;
};
