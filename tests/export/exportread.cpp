/*
 * Reads exported CSV and XLSX files back into plain rows and cells, so that their content can be
 * compared with what was meant to be written. CSV text goes through a small character-by-character
 * parser. For a workbook, the external unzip program extracts single members; the style table is
 * read first, since each cell only refers to its number format by index, and then the sheets are
 * read in workbook order. Failures are not reported as errors but show up as empty results.
 */
#include "exportread.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace ExportRead {

// Returns an empty list for malformed text, and then leaves crlfOnly untouched; it is set only
// when parsing succeeds.
QList<QStringList> parseCsv(const QByteArray &utf8, bool *crlfOnly)
{
    const QString text = QString::fromUtf8(utf8);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Tells a field that is present but empty, such as "", from no field at all. It stays true
    // after a closing quote.
    bool fieldStarted = false;
    bool crlf = true;
    const auto endField = [&] {
        record.append(field);
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            // Inside quotes, commas and line ends are data and must not reach the tests below.
            continue;
        }
        if (c == u'"') {
            if (fieldStarted)
                return {};  // a quote inside an unquoted field
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is taken as one line end. A lone CR or LF also ends the record but clears the
            // flag.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            else
                crlf = false;
            endField();
            records.append(record);
            record.clear();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        return {};
    // Text that stops after a comma still owes an empty field: "a," gives two. After a final line
    // end nothing is pending.
    if (fieldStarted || !record.isEmpty()) {
        endField();
        records.append(record);
        crlf = false;  // the last record has no line end
    }
    if (crlfOnly)
        *crlfOnly = crlf;
    return records;
}

QList<QStringList> readCsv(const QString &fileName, bool *crlfOnly)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseCsv(f.readAll(), crlfOnly);
}

bool unzipAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
}

namespace {

// The -p option writes the bare member to standard output. A missing member, a failed run and a
// timeout all give an empty array.
QByteArray entry(const QString &zip, const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, name});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// Built-in number formats a writer may use for dates.
QString builtinFormat(int id)
{
    switch (id) {
    case 14:
        return QStringLiteral("m/d/yyyy");
    case 22:
        return QStringLiteral("m/d/yyyy h:mm");
    default:
        return QString();
    }
}

// The number format of each cell style, by style index.
QStringList styleFormats(const QByteArray &xml)
{
    QHash<int, QString> custom;
    QStringList formats;
    QXmlStreamReader r(xml);
    // Styles also hold xf elements in cellStyleXfs; counting those would shift the indexes that
    // cells use.
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"numFmt")
            custom.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                          r.attributes().value(QLatin1String("formatCode")).toString());
        else if (r.isStartElement() && r.name() == u"cellXfs")
            inCellXfs = true;
        else if (r.isEndElement() && r.name() == u"cellXfs")
            inCellXfs = false;
        else if (inCellXfs && r.isStartElement() && r.name() == u"xf") {
            const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
            formats.append(custom.contains(id) ? custom.value(id) : builtinFormat(id));
        }
    }
    return formats;
}

// Reads the letters as a base-26 number without a zero, then makes it zero-based: AB12 gives 1 *
// 26 + 2 = 28, so 27. Capital letters are assumed.
int columnOf(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (!c.isLetter())
            break;
        col = col * 26 + (c.unicode() - u'A' + 1);
    }
    return col - 1;
}

QList<QList<Cell>> sheetRows(const QByteArray &xml, const QStringList &formats)
{
    QList<QList<Cell>> rows;
    QXmlStreamReader r(xml);
    Cell cell;
    int column = 0;
    QString cellType;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"row") {
            // a row with no value is not written: rows go by their number
            const int number = r.attributes().value(QLatin1String("r")).toInt();
            // Row 5 after row 2 adds two empty rows and its own, so row n is always at index n -
            // 1.
            while (rows.size() < number)
                rows.append(QList<Cell>());
        } else if (r.isStartElement() && r.name() == u"c") {
            cell = Cell();
            column = columnOf(r.attributes().value(QLatin1String("r")));
            cellType = r.attributes().value(QLatin1String("t")).toString();
            // A cell without a style attribute gets 0, the first style.
            const int style = r.attributes().value(QLatin1String("s")).toInt();
            cell.format = formats.value(style);
        } else if (r.isStartElement() && r.name() == u"v") {
            const QString v = r.readElementText();
            if (cellType.isEmpty() || cellType == u"n") {
                cell.type = Cell::Number;
                cell.number = v.toDouble();
            } else {
                cell.type = Cell::Text;  // shared strings are not expected
                cell.text = v;
            }
        } else if (r.isStartElement() && r.name() == u"t") {
            cell.type = Cell::Text;
            // Appended, because rich text splits one string over several t elements.
            cell.text += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"c" && !rows.isEmpty()) {
            QList<Cell> &row = rows.last();
            // Cells left out of the file are filled with default ones, so the index in the row
            // equals the column.
            while (row.size() <= column)
                row.append(Cell());
            row[column] = cell;
        }
    }
    return rows;
}

}  // namespace

// The unpacked size in bytes; -1 covers both a missing and an empty member.
qint64 memberSize(const QString &fileName, const QString &member)
{
    const QByteArray data = entry(fileName, member);
    return data.isEmpty() ? -1 : data.size();
}

QList<Sheet> readXlsx(const QString &fileName)
{
    const QStringList formats = styleFormats(entry(fileName, QStringLiteral("xl/styles.xml")));
    QList<Sheet> sheets;
    QXmlStreamReader r(entry(fileName, QStringLiteral("xl/workbook.xml")));
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"sheet")
            sheets.append(Sheet{r.attributes().value(QLatin1String("name")).toString(), {}});
    }
    // Sheets are matched to files by position, without the workbook's relationships, so the writer
    // must number its files in sheet order.
    for (qsizetype i = 0; i < sheets.size(); ++i)
        sheets[i].rows = sheetRows(entry(fileName, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)), formats);
    return sheets;
}

// Spreadsheet day number with the time as a fraction: noon on 2 January 1900 gives 3.5. Counting
// from 30 December 1899 agrees with Excel from 1 March 1900 on.
double serialOf(const QDateTime &dt)
{
    return double(QDate(1899, 12, 30).daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace ExportRead
