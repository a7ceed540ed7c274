#include "xlsxtablewriter.h"

#include "serialworker.h"

#include <unzip.h>
#include <xlsxwriter.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString failure(const QString &fileName, const QString &reason)
{
    return QStringLiteral("No se pudo escribir el archivo \"%1\": %2").arg(fileName, reason);
}

}  // namespace

XlsxTableWriter::XlsxTableWriter(const QString &fileName) : m_fileName(fileName)
{
    const QFileInfo target(fileName);
    if (!target.dir().exists())
        throw EExportError(failure(fileName, QStringLiteral("la carpeta no existe")));
    // Beside the file, so that the finished workbook is renamed, not copied,
    // onto its name.
    m_temporary.setFileTemplate(
        target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!m_temporary.open())
        throw EExportError(failure(fileName, m_temporary.errorString()));
    m_temporaryName = QFile::encodeName(m_temporary.fileName());
    m_temporary.close();
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(folder.constData());
    m_workbook = workbook_new_opt(m_temporaryName.constData(), &options);
    if (!m_workbook)
        throw EExportError(failure(fileName, QStringLiteral("no hay memoria para el libro")));
    m_title = workbook_add_format(m_workbook);
    format_set_bold(m_title);
    m_amount = workbook_add_format(m_workbook);
    format_set_num_format(m_amount, "#,##0.00");
    m_date = workbook_add_format(m_workbook);
    format_set_num_format(m_date, "dd/mm/yyyy");
    m_dateTime = workbook_add_format(m_workbook);
    format_set_num_format(m_dateTime, "dd/mm/yyyy hh:mm:ss");
    // from here on the workbook belongs to the worker's thread
    m_worker = std::make_unique<SerialWorker>();
}

// An unfinished workbook is dropped with its temporary files; QTemporaryFile
// removes the name it held. Freeing a workbook does not close the files its
// sheets keep their rows in until the workbook is closed, so they are closed
// here, or every cancelled export would keep one open per sheet.
XlsxTableWriter::~XlsxTableWriter()
{
    m_worker.reset();
    if (!m_workbook)
        return;
    for (lxw_worksheet *sheet : std::as_const(m_sheets)) {
        if (sheet->optimize_tmpfile) {
            std::fclose(sheet->optimize_tmpfile);
            sheet->optimize_tmpfile = nullptr;
        }
    }
    lxw_workbook_free(m_workbook);
}

QString XlsxTableWriter::SheetName(const QString &wanted, const QStringList &used)
{
    QString name;
    for (QChar c : wanted)
        name += QStringLiteral("[]:*?/\\").contains(c) ? u'_' : c;
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Hoja");
    const auto taken = [&](const QString &n) {
        for (const QString &u : used)
            if (u.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString candidate = name.left(LXW_SHEETNAME_MAX);
    for (int i = 2; taken(candidate); ++i) {
        const QString suffix = QStringLiteral(" (%1)").arg(i);
        candidate = name.left(LXW_SHEETNAME_MAX - suffix.size()) + suffix;
    }
    return candidate;
}

void XlsxTableWriter::check(int error, const char *what)
{
    if (error != LXW_NO_ERROR)
        throw EExportError(
            failure(m_fileName, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(lxw_strerror(lxw_error(error))),
                                                              QLatin1String(what))));
}

void XlsxTableWriter::beginList(const QString &name, const QList<ExportColumn> &columns)
{
    if (m_sheetNames.size() >= maxLists())
        throw EExportError(failure(m_fileName, QStringLiteral("demasiadas hojas")));
    flushBatch();
    const QString sheetName = SheetName(name, m_sheetNames);
    m_sheetNames.append(sheetName);
    m_columns = columns;
    m_row = 1;
    m_batch.firstRow = 1;
    m_batch.columns = columns.size();
    QList<QByteArray> titles;
    QList<double> widths;
    for (const ExportColumn &c : columns) {
        titles.append(c.title.toUtf8());
        widths.append(std::clamp(double(c.title.size()) + 2, 10.0, 50.0));
    }
    m_worker->post([this, sheetName, titles, widths] {
        m_sheet = workbook_add_worksheet(m_workbook, sheetName.toUtf8().constData());
        if (!m_sheet)
            throw EExportError(failure(m_fileName, QStringLiteral("la hoja \"%1\" no se pudo crear").arg(sheetName)));
        m_sheets.append(m_sheet);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const auto col = lxw_col_t(i);
            worksheet_set_column(m_sheet, col, col, widths[i], nullptr);
            check(worksheet_write_string(m_sheet, 0, col, titles[i].constData(), m_title), "title");
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
    });
}

XlsxTableWriter::Cell XlsxTableWriter::cellOf(const ExportColumn &column, const QVariant &v, QByteArray &texts) const
{
    Cell cell;
    if (!v.isValid() || v.isNull())
        return cell;
    switch (column.kind) {
    case ExportColumn::Integer:
    case ExportColumn::Number:
        cell.kind = Cell::Number;
        cell.number = v.toDouble();
        break;
    case ExportColumn::Amount:
        cell.kind = Cell::Amount;
        cell.number = v.toDouble();
        break;
    case ExportColumn::Date: {
        const QDateTime dt = v.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        // a spreadsheet's dates begin in 1900: an earlier one stays legible as text
        if (d.year() < 1900) {
            cell.kind = Cell::Text;
            cell.text = texts.size();
            texts += dt.toString(Qt::ISODate).toUtf8();
            texts += '\0';
            break;
        }
        cell.kind = t == QTime(0, 0) ? Cell::Date : Cell::DateTime;
        const int parts[5] = {d.year(), d.month(), d.day(), t.hour(), t.minute()};
        std::copy(std::begin(parts), std::end(parts), cell.date);
        cell.number = t.second() + t.msec() / 1000.0;
        break;
    }
    case ExportColumn::Text: {
        const QString text = v.toString();
        if (text.isEmpty())
            break;
        cell.kind = Cell::Text;
        cell.text = texts.size();
        texts += text.toUtf8();
        texts += '\0';
        break;
    }
    }
    return cell;
}

void XlsxTableWriter::writeRow(const QVariantList &cells)
{
    if (m_row >= LXW_ROW_MAX)
        throw EExportError(failure(
            m_fileName, QStringLiteral("la lista pasa de %1 filas, lo más que una hoja guarda").arg(LXW_ROW_MAX - 1)));
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        m_batch.cells.push_back(i < cells.size() ? cellOf(m_columns[i], cells[i], m_batch.texts) : Cell());
    ++m_row;
    if (m_row - m_batch.firstRow >= kBatchRows)
        flushBatch();
}

void XlsxTableWriter::flushBatch()
{
    if (m_batch.cells.empty())
        return;
    m_worker->post([this, batch = std::move(m_batch)] { writeBatch(batch); });
    m_batch = Batch{m_row, m_columns.size(), {}, {}};
    m_batch.cells.reserve(size_t(kBatchRows * m_columns.size()));
}

void XlsxTableWriter::writeBatch(const Batch &batch)
{
    const auto columns = size_t(batch.columns);
    for (size_t at = 0; at < batch.cells.size(); ++at) {
        const Cell &c = batch.cells[at];
        const auto row = lxw_row_t(batch.firstRow + at / columns);
        const auto col = lxw_col_t(at % columns);
        switch (c.kind) {
        case Cell::Empty:
            break;
        case Cell::Number:
            check(worksheet_write_number(m_sheet, row, col, c.number, nullptr), "number");
            break;
        case Cell::Amount:
            check(worksheet_write_number(m_sheet, row, col, c.number, m_amount), "amount");
            break;
        case Cell::Text:
            check(worksheet_write_string(m_sheet, row, col, batch.texts.constData() + c.text, nullptr), "text");
            break;
        case Cell::Date:
        case Cell::DateTime: {
            lxw_datetime when{c.date[0], c.date[1], c.date[2], c.date[3], c.date[4], c.number};
            check(worksheet_write_datetime(m_sheet, row, col, &when, c.kind == Cell::Date ? m_date : m_dateTime),
                  "date");
            break;
        }
        }
    }
}

// The library does not see a write to a full disk fail, neither into the
// files its sheets keep their rows in nor when it copies them into the
// workbook. What each sheet's rows take is measured before the workbook is
// closed, and each sheet of the finished workbook is read back: it must hold
// at least that, and end as a sheet ends.
QString XlsxTableWriter::incomplete() const
{
    return failure(m_fileName, QStringLiteral("el disco está lleno o no admite un archivo tan grande; "
                                              "el libro quedaría incompleto"));
}

std::vector<qint64> XlsxTableWriter::sheetBytes() const
{
    std::vector<qint64> bytes;
    for (lxw_worksheet *sheet : m_sheets) {
        // the last row is held back until the next one begins: out with it
        lxw_worksheet_write_single_row(sheet);
        FILE *rows = sheet->optimize_tmpfile;
        if (rows && (std::fflush(rows) != 0 || std::ferror(rows)))
            throw EExportError(incomplete());
        bytes.push_back(rows ? qint64(ftello(rows)) : 0);
    }
    return bytes;
}

namespace {

// Whether the workbook's member is there, unpacks whole (its check sum
// agrees), holds at least the bytes given and ends with the text given.
bool memberWhole(unzFile zip, const char *name, qint64 atLeast, const QByteArray &end)
{
    if (unzLocateFile(zip, name, 1) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    const qsizetype keep = end.size() + 16;  // room for blanks after the end
    QByteArray tail;
    qint64 total = 0;
    int n = 0;
    while ((n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()))) > 0) {
        total += n;
        if (n >= keep)
            tail = QByteArray(buffer.data() + n - keep, keep);
        else
            tail = (tail + QByteArray(buffer.data(), n)).right(keep);
    }
    const bool read = unzCloseCurrentFile(zip) == UNZ_OK && n == 0;
    return read && total >= atLeast && tail.trimmed().endsWith(end);
}

}  // namespace

void XlsxTableWriter::checkSheetsWhole(const std::vector<qint64> &bytes) const
{
    unzFile zip = unzOpen64(m_temporaryName.constData());
    if (!zip)
        throw EExportError(incomplete());
    bool whole = true;
    for (size_t i = 0; i < bytes.size() && whole; ++i) {
        const QByteArray name = "xl/worksheets/sheet" + QByteArray::number(qulonglong(i + 1)) + ".xml";
        whole = memberWhole(zip, name.constData(), bytes[i], QByteArrayLiteral("</worksheet>"));
    }
    unzClose(zip);
    if (!whole)
        throw EExportError(incomplete());
}

void XlsxTableWriter::commit()
{
    flushBatch();
    m_worker->post([this] {
        const std::vector<qint64> written = sheetBytes();
        lxw_workbook *workbook = m_workbook;
        m_workbook = nullptr;  // workbook_close frees it, whatever it answers
        check(workbook_close(workbook), "close");
        checkSheetsWhole(written);
    });
    m_worker->finish();
    // The temporary name was made for the owner alone; the workbook is an
    // ordinary file.
    QFile::setPermissions(m_temporary.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // rename() puts the whole file in the place of an older one at once
    if (std::rename(m_temporaryName.constData(), QFile::encodeName(m_fileName).constData()) != 0)
        throw EExportError(failure(m_fileName, QString::fromLocal8Bit(std::strerror(errno))));
    m_temporary.setAutoRemove(false);
}
