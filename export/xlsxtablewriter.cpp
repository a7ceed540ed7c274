#include "xlsxtablewriter.h"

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

lxw_datetime toLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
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
}

// An unfinished workbook is dropped with its temporary files; QTemporaryFile
// removes the name it held. Freeing a workbook does not close the files its
// sheets keep their rows in until the workbook is closed, so they are closed
// here, or every cancelled export would keep one open per sheet.
XlsxTableWriter::~XlsxTableWriter()
{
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
    const QString sheetName = SheetName(name, m_sheetNames);
    m_sheet = workbook_add_worksheet(m_workbook, sheetName.toUtf8().constData());
    if (!m_sheet)
        throw EExportError(failure(m_fileName, QStringLiteral("la hoja \"%1\" no se pudo crear").arg(sheetName)));
    m_sheetNames.append(sheetName);
    m_sheets.append(m_sheet);
    m_columns = columns;
    m_row = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const auto col = lxw_col_t(i);
        const double width = std::clamp(double(columns[i].title.size()) + 2, 10.0, 50.0);
        worksheet_set_column(m_sheet, col, col, width, nullptr);
        check(worksheet_write_string(m_sheet, 0, col, columns[i].title.toUtf8().constData(), m_title), "title");
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_row = 1;
}

void XlsxTableWriter::writeRow(const QVariantList &cells)
{
    if (m_row >= LXW_ROW_MAX)
        throw EExportError(failure(
            m_fileName, QStringLiteral("la lista pasa de %1 filas, lo más que una hoja guarda").arg(LXW_ROW_MAX - 1)));
    for (qsizetype i = 0; i < m_columns.size() && i < cells.size(); ++i) {
        const QVariant &v = cells[i];
        if (!v.isValid() || v.isNull())
            continue;
        const auto col = lxw_col_t(i);
        switch (m_columns[i].kind) {
        case ExportColumn::Integer:
        case ExportColumn::Number:
            check(worksheet_write_number(m_sheet, m_row, col, v.toDouble(), nullptr), "number");
            break;
        case ExportColumn::Amount:
            check(worksheet_write_number(m_sheet, m_row, col, v.toDouble(), m_amount), "amount");
            break;
        case ExportColumn::Date: {
            const QDateTime dt = v.toDateTime();
            // a spreadsheet's dates begin in 1900: an earlier one stays legible as text
            if (dt.date().year() < 1900) {
                check(
                    worksheet_write_string(m_sheet, m_row, col, dt.toString(Qt::ISODate).toUtf8().constData(), nullptr),
                    "date");
                break;
            }
            lxw_datetime when = toLxw(dt);
            check(worksheet_write_datetime(m_sheet, m_row, col, &when, dt.time() == QTime(0, 0) ? m_date : m_dateTime),
                  "date");
            break;
        }
        case ExportColumn::Text: {
            const QString text = v.toString();
            if (!text.isEmpty())
                check(worksheet_write_string(m_sheet, m_row, col, text.toUtf8().constData(), nullptr), "text");
            break;
        }
        }
    }
    ++m_row;
}

void XlsxTableWriter::commit()
{
    lxw_workbook *workbook = m_workbook;
    m_workbook = nullptr;  // workbook_close frees it, whatever it answers
    check(workbook_close(workbook), "close");
    // The temporary name was made for the owner alone; the workbook is an
    // ordinary file.
    QFile::setPermissions(m_temporary.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // rename() puts the whole file in the place of an older one at once
    if (std::rename(m_temporaryName.constData(), QFile::encodeName(m_fileName).constData()) != 0)
        throw EExportError(failure(m_fileName, QString::fromLocal8Bit(std::strerror(errno))));
    m_temporary.setAutoRemove(false);
}
