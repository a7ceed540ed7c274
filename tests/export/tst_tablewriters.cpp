// The CSV and workbook writers on their own: what each kind of value becomes,
// texts that need quoting, sheet names, and that nothing appears at the
// file's name before the commit.
#include "testsupport.h"

#include "csvtablewriter.h"
#include "exportread.h"
#include "xlsxtablewriter.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using ExportRead::Cell;

namespace {

// Lists of rows go through the CSV and workbook writers into a temporary folder that init()
// empties before every test row, and come back through ExportRead's readers. The rules for single
// values, padded texts and sheet names are checked straight from data tables, without a file. The
// last tests give a writer up, make it fail under a file size limit or ask for one that cannot be
// made, then look at the folder. Writers live in inner scopes or lambdas, since their destruction
// is what closes files and clears up before the checks.
ExportColumn column(const QString &title, ExportColumn::Kind kind)
{
    // Fields not set here, such as size, keep their defaults; cellValues() sets the size itself on
    // the column it gets back.
    ExportColumn c;
    c.title = title;
    c.kind = kind;
    return c;
}

QByteArray contents(const QString &fileName)
{
    QFile f(fileName);
    // A file that is absent or cannot be opened reads as empty, which nothingBeforeCommit() relies
    // on to compare a missing file with QByteArray().
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &fileName, const QByteArray &data)
{
    QFile f(fileName);
    // A failure here leaves only this helper: it is recorded against the running test, but the
    // caller goes on. The file is flushed and closed when f goes out of scope.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

// One object serves the whole run, so m_dir is shared by all the tests and removed at the end.
// What keeps the tests apart is init(), not a new folder.
class TstTableWriters : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Files this process holds open (Linux); -1 where that cannot be seen.
    static int openFiles()
    {
        // The entries are links that may point at pipes, sockets or devices, hence QDir::System.
        // Reading the folder may itself take a descriptor that gets counted, so only the
        // difference between two calls means anything.
        const QDir fds(u"/proc/self/fd"_s);
        return fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()) : -1;
    }
    // Hidden files are listed too, or a leftover temporary file whose name begins with a dot would
    // go unnoticed. Subfolders are left out.
    QStringList folder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private slots:
    void init()
    {
        // The rows of one test reuse the same file names, so a file left by the row before would
        // pass for an older file or for a leftover.
        for (const QString &f : folder())
            QFile::remove(path(f));
    }

    // A text survives the round trip whatever it holds; every line ends in
    // CR LF, line breaks inside fields included as written.
    void csvTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"SALARIO BASICO"_s;
        QTest::newRow("comma") << u"PEREZ, JUAN"_s;
        // Under RFC 4180 a quote inside a field is doubled and the field enclosed, so this text is
        // written as "el ""Mono"" """"" and must come back with its four quotes.
        QTest::newRow("quotes") << u"el \"Mono\" \"\""_s;
        QTest::newRow("line feed") << u"línea 1\nlínea 2"_s;
        QTest::newRow("CR LF") << u"a\r\nb"_s;
        // A carriage return alone must be quoted as well, or a reader could take it for the end of
        // the record.
        QTest::newRow("lone CR") << u"a\rb"_s;
        QTest::newRow("everything") << u"\"Muñoz\", Ñandú\n€ ü"_s;
        QTest::newRow("blanks kept") << u"  dos  "_s;
        QTest::newRow("empty") << QString();
    }
    void csvTexts()
    {
        QFETCH(QString, text);
        const QString file = path(u"t.csv"_s);
        {
            CsvTableWriter w(file);
            // The first title holds a comma, so the header has to pass through the same quoting as
            // the rows.
            w.beginList(u"x"_s,
                        {column(u"Nombre, completo"_s, ExportColumn::Text), column(u"Valor"_s, ExportColumn::Amount)});
            w.writeRow({text, 1.5});
            // The null stands in the last column: the record must still have two fields, the
            // second one empty.
            w.writeRow({u"fin"_s, QVariant()});
            w.commit();
        }
        bool crlf = false;
        const QList<QStringList> records = ExportRead::readCsv(file, &crlf);
        // The header and two rows. The parser gives no record for malformed text, so a badly
        // written quote fails here before any field is compared.
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0], (QStringList{u"Nombre, completo"_s, u"Valor"_s}));
        QCOMPARE(records[1], (QStringList{text, u"1.50"_s}));
        QCOMPARE(records[2], (QStringList{u"fin"_s, QString()}));
        // Only breaks outside quotes count, so the line feed inside a test text does not spoil the
        // flag.
        QVERIFY(crlf);
        // A text without quotes must lie in the file byte for byte as UTF-8. One with quotes is
        // exempt, since doubling them breaks up the sequence.
        QVERIFY(contents(file).contains(text.toUtf8()) || text.contains(u'"'));
    }

    void csvValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << int(ExportColumn::Integer) << QVariant(qint64(42)) << u"42"_s;
        // An identification arrives as a double and must show neither a decimal part nor an
        // exponent.
        QTest::newRow("identification") << int(ExportColumn::Number) << QVariant(10000044.0) << u"10000044"_s;
        QTest::newRow("fraction") << int(ExportColumn::Number) << QVariant(2.25) << u"2.25"_s;
        // The nearest double to 0.1 is not exactly 0.1; the shortest text that stands for it is
        // wanted, not its long tail of digits.
        QTest::newRow("tenth") << int(ExportColumn::Number) << QVariant(0.1) << u"0.1"_s;
        QTest::newRow("negative whole") << int(ExportColumn::Number) << QVariant(-3.0) << u"-3"_s;
        QTest::newRow("beyond whole digits") << int(ExportColumn::Number) << QVariant(1e20) << u"1e+20"_s;
        QTest::newRow("amount") << int(ExportColumn::Amount) << QVariant(1234567.5) << u"1234567.50"_s;
        // The sign has to survive although the whole part is zero: a text put together from a
        // whole part of 0 and the cents would lose it.
        QTest::newRow("negative amount") << int(ExportColumn::Amount) << QVariant(-0.1) << u"-0.10"_s;
        QTest::newRow("amount under a unit") << int(ExportColumn::Amount) << QVariant(0.07) << u"0.07"_s;
        QTest::newRow("amount rounded up") << int(ExportColumn::Amount) << QVariant(2.999) << u"3.00"_s;
        // -1.125 is exact in binary, so this is a true tie. It goes away from zero to -1.13, where
        // rounding half to even would give -1.12.
        QTest::newRow("half a cent") << int(ExportColumn::Amount) << QVariant(-1.125) << u"-1.13"_s;
        QTest::newRow("zero") << int(ExportColumn::Amount) << QVariant(0.0) << u"0.00"_s;
        // A value at midnight is written as a date alone; the "date-time" row below, at 13:05:09,
        // keeps its time.
        QTest::newRow("date") << int(ExportColumn::Date) << QVariant(QDate(2024, 2, 29).startOfDay())
                              << u"2024-02-29"_s;
        // The year is padded to four digits, so 805 becomes 0805.
        QTest::newRow("early date") << int(ExportColumn::Date) << QVariant(QDate(805, 1, 9).startOfDay())
                                    << u"0805-01-09"_s;
        QTest::newRow("date-time") << int(ExportColumn::Date)
                                   << QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9)))
                                   << u"2024-02-29 13:05:09"_s;
        // A null amount is an empty field, distinct from the 0.00 of a real zero.
        QTest::newRow("null") << int(ExportColumn::Amount) << QVariant() << QString();
    }
    void csvValues()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(CsvTableWriter::CellText(column(u"c"_s, ExportColumn::Kind(kind)), value), expected);
    }

    // What a dataset's value becomes in a cell: a fixed-length text loses its
    // padding, not its line break, and is cut to its field's length.
    void cellValues_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padding") << 12 << u"C0000001    "_s << u"C0000001"_s;
        // A size of 0 sets no limit, so the text is not cut. Only padding may go from the end, not
        // every kind of white space.
        QTest::newRow("line break kept") << 0 << u"a\n"_s << u"a\n"_s;
        QTest::newRow("cut to the field") << 5 << u"ABCDEFG"_s << u"ABCDE"_s;
    }
    void cellValues()
    {
        QFETCH(int, size);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        ExportColumn c = column(u"c"_s, ExportColumn::Text);
        c.size = size;
        QCOMPARE(ExportCellValue(c, stored).toString(), expected);
        // A null stays null and does not turn into an empty text, which lets the writers leave the
        // cell empty.
        QVERIFY(ExportCellValue(c, QVariant()).isNull());
    }

    // Every kind read back from the sheet: numbers as numbers, amounts and
    // dates with their formats, texts as texts, nulls as empty cells.
    void xlsxCells()
    {
        if (!ExportRead::unzipAvailable())
            QSKIP("unzip is not installed");
        const QString file = path(u"t.xlsx"_s);
        // The two values share a day and differ in their time: serial 45352 for midnight, about
        // 45352.7708 for 18:30. The format of the cell must follow the time, as both columns are
        // of the Date kind.
        const QDateTime day(QDate(2024, 3, 1), QTime(0, 0));
        const QDateTime moment(QDate(2024, 3, 1), QTime(18, 30, 0));
        {
            XlsxTableWriter w(file);
            w.beginList(u"Novedades"_s,
                        {column(u"Texto"_s, ExportColumn::Text), column(u"Entero"_s, ExportColumn::Integer),
                         column(u"Número"_s, ExportColumn::Number), column(u"Valor"_s, ExportColumn::Amount),
                         column(u"Fecha"_s, ExportColumn::Date), column(u"Hora"_s, ExportColumn::Date)});
            w.writeRow({u"Muñoz \"el\" <b>&"_s, qint64(7), 10000044.0, 1234.5, day, moment});
            w.writeRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
            // Five values for six columns: a row may stop short. The date is the day spreadsheets
            // count from, serial 0.
            w.writeRow({u"fin"_s, QVariant(), QVariant(), QVariant(), QDate(1899, 12, 30).startOfDay()});
            // A list without rows still makes a sheet, holding just its header; that is the single
            // row expected of it at the end.
            w.beginList(u"Prima"_s, {column(u"A"_s, ExportColumn::Text)});
            w.commit();
        }
        const QList<ExportRead::Sheet> sheets = ExportRead::readXlsx(file);
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets[0].name, u"Novedades"_s);
        QCOMPARE(sheets[1].name, u"Prima"_s);
        const QList<QList<Cell>> &rows = sheets[0].rows;
        // The header, the full row, the row of nulls and the last one. The row of nulls must keep
        // its place, or those after it would move up.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0][2].text, u"Número"_s);
        const QList<Cell> &r = rows[1];
        QCOMPARE(r[0].type, Cell::Text);
        QCOMPARE(r[0].text, u"Muñoz \"el\" <b>&"_s);
        QCOMPARE(r[1].type, Cell::Number);
        QCOMPARE(r[1].number, 7.0);
        QCOMPARE(r[2].number, 10000044.0);
        QCOMPARE(r[3].type, Cell::Number);
        QCOMPARE(r[3].number, 1234.5);
        QCOMPARE(r[3].format, u"#,##0.00"_s);
        QCOMPARE(r[4].type, Cell::Number);
        QCOMPARE(r[4].number, ExportRead::serialOf(day));
        QCOMPARE(r[4].format, u"dd/mm/yyyy"_s);
        QCOMPARE(r[5].number, ExportRead::serialOf(moment));
        QCOMPARE(r[5].format, u"dd/mm/yyyy hh:mm:ss"_s);
        // The reader may give this row empty cells or no cells at all; both pass.
        for (const Cell &c : rows[2])
            QCOMPARE(c.type, Cell::Empty);
        // value() gives a default cell, which is Empty, past the end of the row, where operator[]
        // would be out of range.
        QCOMPARE(rows[3].value(0).text, u"fin"_s);
        QCOMPARE(rows[3].value(1).type, Cell::Empty);
        // before the spreadsheet's first day: legible text, not a wrong day
        QCOMPARE(rows[3].value(4).type, Cell::Text);
        QCOMPARE(rows[3].value(4).text, u"1899-12-30T00:00:00"_s);
        QCOMPARE(sheets[1].rows.size(), 1);
    }

    void sheetNames_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as is") << u"Prima Antiguedad"_s << QStringList() << u"Prima Antiguedad"_s;
        // Each forbidden character becomes one underscore, so the "]:" in the middle gives two.
        QTest::newRow("forbidden characters") << u"a[b]:c*d?e/f\\g"_s << QStringList() << u"a_b__c_d_e_f_g"_s;
        QTest::newRow("too long") << QString(40, u'x') << QStringList() << QString(31, u'x');
        QTest::newRow("taken, any case") << u"Novedades"_s << QStringList{u"NOVEDADES"_s} << u"Novedades (2)"_s;
        // The suffix counts towards the limit of 31 characters: the name is cut to 27 to make room
        // for the four of " (2)".
        QTest::newRow("long and taken") << QString(40, u'x') << QStringList{QString(31, u'x')}
                                        << QString(27, u'x') + u" (2)"_s;
        QTest::newRow("empty") << u"  "_s << QStringList() << u"Hoja"_s;
    }
    void sheetNames()
    {
        QFETCH(QString, wanted);
        QFETCH(QStringList, used);
        QFETCH(QString, expected);
        QCOMPARE(XlsxTableWriter::SheetName(wanted, used), expected);
    }

    // A writer given up before its commit (a cancel, an error) leaves no
    // file, no temporary file, no file held open, and an older file of the
    // name as it was; a commit replaces the older file whole.
    void nothingBeforeCommit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("older");
        QTest::newRow("csv") << u"lista.csv"_s << false;
        QTest::newRow("csv over an older file") << u"lista.csv"_s << true;
        QTest::newRow("xlsx") << u"libro.xlsx"_s << false;
        QTest::newRow("xlsx over an older file") << u"libro.xlsx"_s << true;
    }
    void nothingBeforeCommit()
    {
        QFETCH(QString, name);
        QFETCH(bool, older);
        const QString file = path(name);
        if (older)
            writeFile(file, "older");
        // Taken after the older file is written, so that file belongs to the state an abandoned
        // writer must leave behind.
        const QStringList before = folder();
        const int open = openFiles();
        // The first pass gives the writer up and the second commits under the same name, so the
        // commit also shows that the abandoned attempt left nothing in its way.
        for (bool commit : {false, true}) {
            {
                std::unique_ptr<ITableWriter> w = CreateTableWriter(file);
                // two sheets where the format holds them
                for (int list = 0; list < w->maxLists() && list < 2; ++list) {
                    w->beginList(u"x"_s, {column(u"n"_s, ExportColumn::Integer)});
                    for (int i = 0; i < 5000; ++i)
                        w->writeRow({qint64(i)});
                }
                // Checked with all the rows written, just before the commit: until then the name
                // has the older file or nothing.
                QCOMPARE(QFile::exists(file), older);
                if (commit)
                    w->commit();
            }
            if (!commit) {
                // Where open files cannot be counted both sides are -1, and this check passes
                // without testing anything.
                QCOMPARE(openFiles(), open);
                QCOMPARE(folder(), before);
                QCOMPARE(contents(file), older ? QByteArray("older") : QByteArray());
            }
        }
        QCOMPARE(folder(), QStringList{name});
        QVERIFY(contents(file).size() > 5000);
    }

    // A disk that fills while a workbook is written (here a limit on the
    // size of a file): the writer reports it in words, no file or temporary
    // file stays, and the next export, once there is room, is written. The
    // limit falls first in the file the rows are kept in, then in the copy
    // of a sheet the library makes when the workbook closes.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("atTheCopy");
        QTest::newRow("csv") << u"lista.csv"_s << false;
        QTest::newRow("xlsx, the rows") << u"libro.xlsx"_s << false;
        QTest::newRow("xlsx, the sheet's copy") << u"libro.xlsx"_s << true;
    }
    void fullDisk()
    {
        QFETCH(QString, name);
        QFETCH(bool, atTheCopy);
        const QString file = path(name);
        // Each text has at least 18 characters, so 50000 rows exceed 900000 bytes, far over the 64
        // KiB limit. The copy case sets its limit from the sheet's real size and needs fewer rows.
        const int rows = atTheCopy ? 3000 : 50000;
        const auto write = [&] {
            std::unique_ptr<ITableWriter> w = CreateTableWriter(file);
            w->beginList(u"x"_s, {column(u"n"_s, ExportColumn::Integer), column(u"t"_s, ExportColumn::Text)});
            for (int i = 0; i < rows; ++i)
                w->writeRow({qint64(i), u"fila %1 de la lista"_s.arg(i)});
            w->commit();
        };
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        // Only the soft limit is lowered. An unprivileged process can raise that again, but not a
        // lowered hard limit.
        limit.rlim_cur = 64 * 1024;
        if (atTheCopy) {
            if (!ExportRead::unzipAvailable())
                QSKIP("unzip is not installed");
            // a few bytes short of the sheet: its rows fit, the whole sheet does not
            write();
            const qint64 sheet = ExportRead::memberSize(file, u"xl/worksheets/sheet1.xml"_s);
            // The packed workbook must stay well below the sheet's size, or the limit could strike
            // the finished file instead of the sheet's copy.
            QVERIFY(sheet > 4096 && contents(file).size() < sheet / 2);
            limit.rlim_cur = rlim_t(sheet - 10);
            QVERIFY(QFile::remove(file));
        }
        // By default SIGXFSZ ends the process; ignored, the write past the limit fails with an
        // error the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        {
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            // The guard lifts the limit even when the check below fails and returns early;
            // otherwise later tests would run under it.
            const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_FSIZE, &saved); });
            const QString message = CnmTest::raisedMessage<EExportError>(write);
            QVERIFY2(message.startsWith(u"No se pudo escribir el archivo \"%1\": "_s.arg(file)), qPrintable(message));
        }
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(folder(), QStringList());
        write();
        QCOMPARE(folder(), QStringList{name});
        QVERIFY(contents(file).size() > 4096);
    }

    void refusals()
    {
        // An unknown extension and a missing folder are refused when the writer is created, before
        // a caller has produced any rows.
        QVERIFY_THROWS_EXCEPTION(EExportError, CreateTableWriter(path(u"lista.txt"_s)));
        QVERIFY_THROWS_EXCEPTION(EExportError, CreateTableWriter(path(u"no/such/folder/lista.xlsx"_s)));
        QVERIFY_THROWS_EXCEPTION(EExportError, CreateTableWriter(path(u"no/such/folder/lista.csv"_s)));
        CsvTableWriter w(path(u"una.csv"_s));
        w.beginList(u"a"_s, {column(u"a"_s, ExportColumn::Text)});
        // A CSV file holds one list, so a second beginList() must throw rather than append rows
        // with other columns.
        QVERIFY_THROWS_EXCEPTION(EExportError, w.beginList(u"b"_s, {column(u"b"_s, ExportColumn::Text)}));
    }
};

CNM_TEST_MAIN_CORE(TstTableWriters)
#include "tst_tablewriters.moc"
