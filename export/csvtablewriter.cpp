/*
 * Turns typed cells into CSV text and writes it through a QSaveFile, so the target name changes
 * only at commit. Title and data rows both build up in m_line, which writeLine ends, encodes as
 * UTF-8 and moves to m_buffer; flush passes the buffer on once it is large enough. beginList must
 * come before the rows, as it sets the columns that decide each cell's format, and commit must
 * come last. Failures are raised as EExportError.
 */
#include "csvtablewriter.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

// Digits written by hand: the general conversions parse a format or take
// the long road to a fixed number of digits, and a list has a hundred
// thousand rows of them.
void appendDigits(QString &out, qint64 value, int width)
{
    // Digits come out last first, so they are stored and then read backwards; 7 with width 2 gives
    // 07. The value must not be negative, and 24 places hold the 19 digits of the largest qint64.
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out += QLatin1Char(buffer[--n]);
}

QString dateText(const QDateTime &dt)
{
    const QDate d = dt.date();
    QString out;
    out.reserve(19);
    if (d.year() < 0)
        return dt.toString(Qt::ISODate);
    appendDigits(out, d.year(), 4);
    out += u'-';
    appendDigits(out, d.month(), 2);
    out += u'-';
    appendDigits(out, d.day(), 2);
    const QTime t = dt.time();
    // Midnight counts as no time, so such a value reads as a plain date.
    if (t == QTime(0, 0))
        return out;
    out += u' ';
    appendDigits(out, t.hour(), 2);
    out += u':';
    appendDigits(out, t.minute(), 2);
    out += u':';
    appendDigits(out, t.second(), 2);
    return out;
}

// Rounded to the cent, half away from zero as the amount shows.
QString amountText(double v)
{
    // -0.125 gives -12.5, rounds to -13 and is written -0.13.
    const double cents = std::round(v * 100);
    // Above about 9e15 a double no longer holds every whole number, so these and non-finite values
    // are left to Qt.
    if (!std::isfinite(cents) || std::fabs(cents) >= 9e15)
        return QString::number(v, 'f', 2);
    auto whole = qint64(std::fabs(cents));
    QString out;
    // The sign is taken after rounding, so -0.001 reads 0.00 and not -0.00.
    if (cents < 0)
        out += u'-';
    appendDigits(out, whole / 100, 1);
    out += u'.';
    appendDigits(out, whole % 100, 2);
    return out;
}

QString numberText(double v)
{
    // Whole numbers are written out in full, without the exponent that the 'g' format may give
    // long ones.
    if (std::fabs(v) < 9e15 && v == std::trunc(v)) {
        QString out;
        if (v < 0)
            out += u'-';
        appendDigits(out, qint64(std::fabs(v)), 1);
        return out;
    }
    // the shortest text that reads back as the same number
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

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
        return numberText(cell.toDouble());
    case ExportColumn::Amount:
        return amountText(cell.toDouble());
    case ExportColumn::Date:
        return dateText(cell.toDateTime());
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
    // Runs over the columns, not the cells, so a short row is filled with empty fields and keeps
    // its width.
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
    // Collects 65536 bytes before a write to the file; force sends out a smaller rest.
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < (1 << 16)))
        return;
    if (m_file.write(m_buffer) != m_buffer.size())
        throw EExportError(writeFailure(m_fileName, m_file.errorString()));
    m_buffer.clear();
}

void CsvTableWriter::commit()
{
    // The rest of the buffer must reach the file before it takes its final name.
    flush(true);
    if (!m_file.commit())
        throw EExportError(writeFailure(m_fileName, m_file.errorString()));
}
