#include "csvtablewriter.h"

#include <QDateTime>

namespace {

QString writeFailure(const QString &fileName, const QString &reason)
{
    return QStringLiteral("No se pudo escribir el archivo \"%1\": %2").arg(fileName, reason);
}

}  // namespace

CsvTableWriter::CsvTableWriter(const QString &fileName) : m_fileName(fileName), m_file(fileName)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw EExportError(writeFailure(fileName, m_file.errorString()));
}

// Without a commit the temporary file goes and the name is left alone.
CsvTableWriter::~CsvTableWriter()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
}

QString CsvTableWriter::Field(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        if (special.contains(c)) {
            quote = true;
            break;
        }
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString CsvTableWriter::CellText(const ExportColumn &column, const QVariant &cell)
{
    if (!cell.isValid() || cell.isNull())
        return QString();
    switch (column.kind) {
    case ExportColumn::Integer:
        return QString::number(cell.toLongLong());
    case ExportColumn::Number:
        return QString::number(cell.toDouble(), 'g', 15);
    case ExportColumn::Amount:
        return QString::number(cell.toDouble(), 'f', 2);
    case ExportColumn::Date: {
        const QDateTime dt = cell.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case ExportColumn::Text:
        break;
    }
    return Field(cell.toString());
}

void CsvTableWriter::beginList(const QString &, const QList<ExportColumn> &columns)
{
    if (m_begun)
        throw EExportError(QStringLiteral("Un archivo CSV guarda una sola lista."));
    m_begun = true;
    m_columns = columns;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            m_line += u',';
        m_line += Field(columns[i].title);
    }
    writeLine();
}

void CsvTableWriter::writeRow(const QVariantList &cells)
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (i > 0)
            m_line += u',';
        m_line += CellText(m_columns[i], cells.value(i));
    }
    writeLine();
}

void CsvTableWriter::writeLine()
{
    m_line += QLatin1String("\r\n");
    m_buffer += m_line.toUtf8();
    m_line.clear();
    flush(false);
}

void CsvTableWriter::flush(bool force)
{
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < (1 << 16)))
        return;
    if (m_file.write(m_buffer) != m_buffer.size())
        throw EExportError(writeFailure(m_fileName, m_file.errorString()));
    m_buffer.clear();
}

void CsvTableWriter::commit()
{
    flush(true);
    if (!m_file.commit())
        throw EExportError(writeFailure(m_fileName, m_file.errorString()));
}
