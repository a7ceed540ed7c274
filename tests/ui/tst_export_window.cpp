// The window's exports on each engine: the company's workbook and CSV lists
// read back and checked against the database, the current header's detail
// lists as the window holds them, the host's filter, hostile texts, and a
// cancelled or failed export that leaves no file. Dialogs are answered
// through the dialog service.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "UNmPrdefExport.h"
#include "exportread.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "session/globals.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QTest>

using namespace Qt::StringLiterals;
using ExportRead::Cell;

namespace {

// The quotes and the comma force a CSV writer to quote the field and double the quotes inside it.
// The surname adds a bare line feed, and the remark a CR LF, a semicolon and a euro sign, which
// Latin-1 cannot hold.
const QString kHostileName = u"O\"BRIEN, Muñoz"_s;
const QString kHostileSurname = u"PEÑA\nDE \"LA\" HOZ"_s;
const QString kHostileRemark = u"Observación: \"pagado\", en dos partes\r\nsegunda línea; ü €"_s;

// A file that cannot be opened reads as empty, so compare the result with a text that is not
// empty, as cancel() does.
QByteArray contents(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TstExportWindow : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QTemporaryDir m_dir;
    QString m_user;
    WindowFixture::ModuleWindow m_ui;
    QList<Dialogs::Message> m_messages;
    // While this is empty the save dialog is rejected, so a test that triggers an export from the
    // menu must set it first.
    QString m_fileName;            // what the save dialog is answered with
    QStringList m_offeredFilters;  // what it offered
    // The key of the header whose rows initTestCase gives the hostile texts. The contract is kept
    // without padding, as the exports write it.
    double m_hostileEmployee = 0;
    QString m_hostileContract;

    // The filter goes into the session as the host would pass it, with its surrounding double
    // quotes. A failed check in here returns from this helper alone, and the caller carries on;
    // that is why init() checks the header list as well.
    void open(const QString &filter = QString())
    {
        m_ui.create(WindowFixture::session(m_db.params(), m_user, u"1"_s, QString(), filter));
        QVERIFY(m_ui.show());
    }
    void close() { m_ui.close(); }

    // Looked up on each call because every test opens a new window, so a pointer kept from an
    // earlier one would be stale.
    TNmPrdefExport *exporter() const { return m_ui.window->findChild<TNmPrdefExport *>(); }
    // The action runs its handlers before trigger() returns. The file, the message and the offered
    // filters can be examined on the next line without waiting.
    void trigger(const QString &item)
    {
        auto *action = m_ui.window->findChild<QAction *>(item);
        QVERIFY2(action, qPrintable(item));
        action->trigger();
    }
    // Hidden files are included so that a temporary file with a leading dot would show. Folders
    // are not, which lets failure() expect an empty list although its blocking folder is still
    // there.
    QStringList folder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // The company's rows of a table with their header, in the export's order.
    QList<SRow> companyRows(const QString &sql) { return m_db.queryRows(sql); }

    // A null date must be an empty cell. A stored one must be a number with a date format, so that
    // a spreadsheet can sort and calculate with it, and not a text that looks like a date.
    static void checkDate(const Cell &cell, const QVariant &stored)
    {
        if (stored.isNull() || !stored.isValid()) {
            QCOMPARE(cell.type, Cell::Empty);
            return;
        }
        QCOMPARE(cell.type, Cell::Number);
        QCOMPARE(cell.format, u"dd/mm/yyyy"_s);
        QCOMPARE(cell.number, ExportRead::serialOf(stored.toDateTime()));
    }
    // There is no empty case here: a null amount converts to 0, and the cell is expected to be a
    // number holding 0.
    static void checkAmount(const Cell &cell, const QVariant &stored)
    {
        QCOMPARE(cell.type, Cell::Number);
        QCOMPARE(cell.format, u"#,##0.00"_s);
        QCOMPARE(cell.number, stored.toDouble());
    }
    // Trailing blanks are the padding of fixed-length columns. "A1  " is expected as "A1", and a
    // value of blanks alone or a null as an empty cell, not as a text cell without characters.
    static void checkText(const Cell &cell, const QVariant &stored)
    {
        QString text = stored.toString();
        while (text.endsWith(u' '))
            text.chop(1);
        QCOMPARE(cell.type, text.isEmpty() ? Cell::Empty : Cell::Text);
        QCOMPARE(cell.text, text);
    }

private slots:
    void initTestCase()
    {
        // A workbook is a zip archive, and the reader needs the external program to open it.
        // Skipping here skips every test of the class.
        if (!ExportRead::unzipAvailable())
            QSKIP("unzip is not installed");
        QVERIFY(m_dir.isValid());
        m_db.createSchema();
        m_db.fillDemo();
        m_user = CnmTest::demoClerk(m_db);
        // A third party and a remark no CSV field can hold unquoted, on the
        // first header's rows.
        const QList<SRow> first = m_db.queryRows(
            u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 1 ORDER BY COD_EMPL, NRO_CONT"_s);
        QVERIFY(!first.isEmpty());
        m_hostileEmployee = first[0][0].toDouble();
        // the export drops a fixed-length text's padding
        m_hostileContract = first[0][1].toString().trimmed();
        // The contract goes in as stored, padding included, because this map is the key for
        // finding the rows. The trimmed copy is for comparing with exported text.
        const QVariantMap key{{u"L"_s, m_hostileEmployee}, {u"C"_s, first[0][1]}};
        m_db.insert(u"GN_TERCE"_s, {{u"COD_EMPR"_s, 1},
                                    {u"COD_TERC"_s, 990001.0},
                                    {u"NOM_TERC"_s, kHostileName},
                                    {u"APE_TERC"_s, kHostileSurname}});
        // Every novelty of the first header gets the hostile third party, so companyCsv can demand
        // the text on each row of that header it meets.
        m_db.exec(u"UPDATE NM_PRNOV SET COD_TERC = 990001 WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C"_s,
                  key);
        m_db.exec(u"UPDATE NM_PRPAN SET OBS_ERVA = :O WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C"_s,
                  {{u"L"_s, m_hostileEmployee}, {u"C"_s, first[0][1]}, {u"O"_s, kHostileRemark}});
        // Proves that both updates had rows to work on. Without this the CSV tests could fail
        // later for want of data and look like export errors.
        QVERIFY(m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_TERC = 990001"_s).toInt() > 0);
        QVERIFY(m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRPAN WHERE COD_EMPL = :L AND NRO_CONT = :C"_s, key).toInt()
                > 0);

        WindowFixture::answerMessages(m_messages);
        // Stands in for the clerk at the save dialog: notes the filters on offer, picks m_fileName
        // and accepts. Any other dialog is rejected.
        Dialogs::SetDialogHandler([this](QDialog *d) -> int {
            auto *file = qobject_cast<QFileDialog *>(d);
            if (!file || m_fileName.isEmpty())
                return QDialog::Rejected;
            m_offeredFilters = file->nameFilters();
            file->selectFile(m_fileName);
            return QDialog::Accepted;
        });
    }
    void cleanupTestCase()
    {
        // Both handlers refer to members of this object, so they are taken out before it goes.
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
    }
    void init()
    {
        m_messages.clear();
        m_offeredFilters.clear();
        m_fileName.clear();
        // The folder is shared by all the tests, and several of them compare its whole content, so
        // files of the previous test are removed first.
        for (const QString &f : folder())
            QFile::remove(m_dir.filePath(f));
        open();
        QVERIFY(m_ui.dtm->QryNmPrdef()->Active());
    }
    void cleanup() { close(); }

    // "Proyecciones de la empresa": one workbook, a sheet per list, the
    // titles as the grids show them, every row of the company with its
    // numbers, amounts and dates typed, in the order of the key.
    void companyWorkbook()
    {
        m_fileName = m_dir.filePath(u"empresa.xlsx"_s);
        trigger(u"ExpEmpresa"_s);
        QCOMPARE(m_offeredFilters, QStringList{u"Libro de Excel (*.xlsx)"_s});
        // The left joins keep a header whose employee or reason is not in its table. Its name
        // cells are then null and expected empty, while an inner join would drop the row and upset
        // the count.
        const QList<SRow> headers = companyRows(
            u"SELECT H.COD_EMPL, H.NRO_CONT, H.COD_MDEJ, H.FEC_DEJA, E.NOM_EMPL, E.APE_EMPL, M.NOM_MDEJ FROM NM_PRDEF "
            u"H "
            "LEFT JOIN BI_EMPLE E ON E.COD_EMPR = H.COD_EMPR AND E.COD_EMPL = H.COD_EMPL "
            "LEFT JOIN NM_MDEJA M ON M.COD_EMPR = H.COD_EMPR AND M.COD_MDEJ = H.COD_MDEJ "
            "WHERE H.COD_EMPR = 1 ORDER BY H.COD_EMPL, H.NRO_CONT"_s);
        // The order is concept before sequence, although the sequence is the earlier column. Rows
        // are compared by position, so this ORDER BY must match that of the export.
        const QList<SRow> novelties = companyRows(
            u"SELECT N.COD_EMPL, N.NRO_CONT, N.SEC_CONC, N.COD_CONC, C.NOM_CONC, N.VAL_TOTA, N.SAL_NOVE, N.FEC_PAGO, "
            "N.FEC_REAL FROM NM_PRNOV N LEFT JOIN NM_CONCE C ON C.COD_EMPR = N.COD_EMPR AND C.COD_CONC = N.COD_CONC "
            "WHERE N.COD_EMPR = 1 ORDER BY N.COD_EMPL, N.NRO_CONT, N.COD_CONC, N.SEC_CONC"_s);
        const int periods = m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRPAN WHERE COD_EMPR = 1"_s).toInt();
        // Without a minimum of rows the loops below could pass by comparing nothing.
        QVERIFY(headers.size() > 10 && novelties.size() > 10 && periods > 0);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].icon, Dialogs::Information);
        // One total for the three sheets, title rows not counted: say 12 headers, 40 novelties and
        // 5 periods would be told as 57.
        QCOMPARE(
            m_messages[0].text,
            u"Se exportaron %1 filas a \"%2\"."_s.arg(headers.size() + novelties.size() + periods).arg(m_fileName));

        const QList<ExportRead::Sheet> sheets = ExportRead::readXlsx(m_fileName);
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets[0].name, u"Proyecciones"_s);
        QCOMPARE(sheets[1].name, u"Novedades"_s);
        QCOMPARE(sheets[2].name, u"Prima Antiguedad"_s);

        const auto titles = [](const ExportRead::Sheet &s) {
            QStringList t;
            for (const Cell &c : s.rows.value(0))
                t.append(c.text);
            return t;
        };
        QCOMPARE(titles(sheets[0]),
                 (QStringList{u"Identificación"_s, u"Número Contrato"_s, u"Código Dejación"_s, u"Fecha Dejación"_s,
                              u"Nombre"_s, u"Apellido"_s, u"Motivo Dejación"_s}));
        // Only the leading titles are fixed here; the columns after them are found by title
        // further down, so their position may change.
        QCOMPARE(titles(sheets[1]).mid(0, 7),
                 (QStringList{u"Identificación"_s, u"Nro. Contrato"_s, u"Sec. Concepto"_s, u"Código Concepto"_s,
                              u"Nombre Concepto"_s, u"Cantidad"_s, u"Valor"_s}));
        QCOMPARE(titles(sheets[2]).mid(0, 4),
                 (QStringList{u"Identificación"_s, u"Número Contrato"_s, u"Código Concepto"_s, u"Nombre Concepto"_s}));

        // The extra row is the titles. The size is checked before the loop because rows[i + 1] is
        // read without a further check.
        QCOMPARE(sheets[0].rows.size(), headers.size() + 1);
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const QList<Cell> &row = sheets[0].rows[i + 1];
            const SRow &h = headers[i];
            // value() gives a default cell where a row is shorter than expected, so a missing cell
            // ends in a failed comparison and not in an index out of range.
            QCOMPARE(row.value(0).type, Cell::Number);
            QCOMPARE(row.value(0).number, h[0].toDouble());
            checkText(row.value(1), h[1]);
            checkText(row.value(2), h[2]);
            checkDate(row.value(3), h[3]);
            checkText(row.value(4), h[4]);
            checkText(row.value(5), h[5]);
            checkText(row.value(6), h[6]);
        }
        QCOMPARE(sheets[1].rows.size(), novelties.size() + 1);
        const QStringList novTitles = titles(sheets[1]);
        const qsizetype total = novTitles.indexOf(u"Valor Total"_s);
        const qsizetype balance = novTitles.indexOf(u"Saldo"_s);
        const qsizetype paid = novTitles.indexOf(u"Fecha de Pago"_s);
        const qsizetype real = novTitles.indexOf(u"Fecha Real"_s);
        // A missing title gives -1. Zero is ruled out too, as the first column is the
        // identification.
        QVERIFY(total > 0 && balance > 0 && paid > 0 && real > 0);
        for (qsizetype i = 0; i < novelties.size(); ++i) {
            const QList<Cell> &row = sheets[1].rows[i + 1];
            const SRow &n = novelties[i];
            QCOMPARE(row.value(0).number, n[0].toDouble());
            checkText(row.value(1), n[1]);
            QCOMPARE(row.value(2).type, Cell::Number);
            QCOMPARE(row.value(2).number, n[2].toDouble());
            QCOMPARE(row.value(3).number, n[3].toDouble());
            checkText(row.value(4), n[4]);
            checkAmount(row.value(total), n[5]);
            checkAmount(row.value(balance), n[6]);
            checkDate(row.value(paid), n[7]);
            checkDate(row.value(real), n[8]);
        }
        QCOMPARE(sheets[2].rows.size(), periods + 1);
        // The workbook must be the one file in the folder, so a temporary file left beside it
        // fails the test.
        QCOMPARE(folder(), QStringList{u"empresa.xlsx"_s});
    }

    // The workbook's sheets read one state of the data: a novelty another
    // clerk stores while the headers are being written is in none of them,
    // and the count told is that of the rows written.
    void companyWorkbookIsOneSnapshot()
    {
        m_fileName = m_dir.filePath(u"empresa.xlsx"_s);
        const QString novelties = u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPR = 1"_s;
        const int before = m_db.queryValue(novelties).toInt();
        bool stored = false;
        // The slot runs inside the export, between two rows, which is what puts the insert in the
        // middle of the reading. The flag keeps it to one insert, since the row has a fixed key.
        connect(exporter(), &TNmPrdefExport::rowsExported, this, [&](qint64 rows) {
            if (rows < 1 || stored)
                return;
            stored = true;
            m_db.insert(u"NM_PRNOV"_s, {{u"COD_EMPR"_s, 1},
                                        {u"COD_EMPL"_s, m_hostileEmployee},
                                        {u"NRO_CONT"_s, m_hostileContract},
                                        {u"COD_CONC"_s, 1},
                                        {u"SEC_CONC"_s, 987},
                                        {u"VAL_TOTA"_s, 55.0},
                                        {u"ACT_USUA"_s, u"OTRO"_s},
                                        {u"ACT_HORA"_s, QDateTime(QDate(2024, 5, 1), QTime(8, 0))},
                                        {u"ACT_ESTA"_s, u"A"_s}});
        });
        trigger(u"ExpEmpresa"_s);
        // The lambda refers to locals of this test, so it must not stay connected once they are
        // gone.
        disconnect(exporter(), &TNmPrdefExport::rowsExported, this, nullptr);
        QVERIFY(stored);
        // The novelty really is in the table by now. Otherwise its absence from the workbook would
        // prove nothing.
        QCOMPARE(m_db.queryValue(novelties).toInt(), before + 1);
        const QList<ExportRead::Sheet> sheets = ExportRead::readXlsx(m_fileName);
        QCOMPARE(sheets.size(), 3);
        // The 1 is the title row and not the new novelty: with 40 before, the sheet has 41 rows
        // while the table has 41 novelties.
        QCOMPARE(sheets[1].rows.size(), before + 1);
        for (const QList<Cell> &row : sheets[1].rows)
            QVERIFY(row.value(2).number != 987);
        const int headers = int(sheets[0].rows.size() - 1);
        const int periods = int(sheets[2].rows.size() - 1);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text,
                 u"Se exportaron %1 filas a \"%2\"."_s.arg(headers + before + periods).arg(m_fileName));
        // The tests share one database, so the extra novelty is removed to leave the next ones the
        // demo data.
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1 AND SEC_CONC = 987"_s);
    }

    // zhost's lists as CSV: the company's rows, the hostile texts exactly as
    // stored, each line ended in CR LF.
    void companyCsv_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("title");     // of the column holding the hostile text
        QTest::addColumn<QString>("expected");  // that text
        // An empty title means there is no hostile text to look for in this list, and the test
        // ends after the count and the first title.
        QTest::newRow("headers") << u"headers"_s << u"NM_PRDEF"_s << QString() << QString();
        // The expected text joins name and surname with a blank, so one field holds quotes, a
        // comma and line feeds at the same time.
        QTest::newRow("novelties") << u"novelties"_s << u"NM_PRNOV"_s << u"Nombre Tercero"_s
                                   << kHostileName + u' ' + kHostileSurname;
        QTest::newRow("periods") << u"periods"_s << u"NM_PRPAN"_s << u"Observaciones"_s << kHostileRemark;
    }
    void companyCsv()
    {
        QFETCH(QString, list);
        QFETCH(QString, table);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const QString file = m_dir.filePath(list + u".csv"_s);
        // Export returns the reason of a failure, or an empty string when it worked. Called
        // directly, it needs no answer from the save dialog.
        QCOMPARE(exporter()->Export(file, list), QString());
        bool crlf = false;
        const QList<QStringList> records = ExportRead::readCsv(file, &crlf);
        QVERIFY(crlf);
        const int rows = m_db.queryValue(u"SELECT COUNT(*) FROM %1 WHERE COD_EMPR = 1"_s.arg(table)).toInt();
        QCOMPARE(records.size(), rows + 1);
        QCOMPARE(records[0].value(0), u"Identificación"_s);
        if (title.isEmpty())
            return;
        const qsizetype at = records[0].indexOf(title);
        QVERIFY(at > 0);
        int found = 0;
        for (const QStringList &r : records.mid(1)) {
            // A field with its quotes or line breaks badly written would split into more fields or
            // records. Equal sizes on every row rule that out before the text itself is compared.
            QCOMPARE(r.size(), records[0].size());
            if (r[0].toDouble() == m_hostileEmployee && r[1] == m_hostileContract) {
                QCOMPARE(r[at], expected);
                ++found;
            }
        }
        // Without a row of that header the comparison in the loop would not have run at all.
        QVERIFY(found > 0);
    }

    // With the host's filter clause, every list holds the filtered headers'
    // rows only, as the header list does.
    void hostFilter()
    {
        // init() has already opened a window without a filter; the clause takes effect when the
        // window is created, so it has to be opened again.
        close();
        // The cast matters: a double given to arg() is written with six significant digits, so
        // 1234567 would become 1.23457e+06 in the clause.
        open(u"\"AND COD_EMPL = %1\""_s.arg(qint64(m_hostileEmployee)));
        QVERIFY(m_ui.dtm->QryNmPrdef()->Active());
        const QVariantMap key{{u"L"_s, m_hostileEmployee}};
        for (const auto &[list, table] :
             {std::pair{u"headers"_s, u"NM_PRDEF"_s}, std::pair{u"novelties"_s, u"NM_PRNOV"_s},
              std::pair{u"periods"_s, u"NM_PRPAN"_s}}) {
            const QString file = m_dir.filePath(list + u".csv"_s);
            QCOMPARE(exporter()->Export(file, list), QString());
            const QList<QStringList> records = ExportRead::readCsv(file);
            const int rows = m_db.queryValue(
                                     u"SELECT COUNT(*) FROM %1 WHERE COD_EMPR = 1 AND COD_EMPL = :L"_s.arg(table), key)
                                 .toInt();
            // The employee is the one initTestCase checked for novelties and periods, so each of
            // the three tables must have rows to compare.
            QVERIFY(rows > 0);
            QCOMPARE(records.size(), rows + 1);
            for (const QStringList &r : records.mid(1))
                QCOMPARE(r[0].toDouble(), m_hostileEmployee);
        }
    }

    // The current header's detail lists, as the grids hold them, through
    // the menu; the choice of format follows the file's extension.
    void currentDetails_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("table");
        QTest::newRow("novelties") << u"ExpNovedades"_s << u"NM_PRNOV"_s;
        QTest::newRow("periods") << u"ExpPrima"_s << u"NM_PRPAN"_s;
    }
    void currentDetails()
    {
        QFETCH(QString, item);
        QFETCH(QString, table);
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        // Moving the header must bring its details with it. The count taken from the database
        // below checks that the detail data set belongs to this header before anything is
        // exported.
        headers->MoveTo(2);
        const double employee = headers->RowValue(2, m_ui.dtm->QryNmPrdefCOD_EMPL).toDouble();
        const QString contract = headers->RowValue(2, m_ui.dtm->QryNmPrdefNRO_CONT).toString();
        const int rows = m_db.queryValue(u"SELECT COUNT(*) FROM %1 WHERE COD_EMPR = 1 AND COD_EMPL = :L AND "
                                         "NRO_CONT = :C"_s.arg(table),
                                         {{u"L"_s, employee}, {u"C"_s, contract}})
                             .toInt();
        SClientDataSet *details = table == u"NM_PRNOV" ? m_ui.dtm->QryNmPrnov() : m_ui.dtm->QryNmPrpan();
        QCOMPARE(details->RecordCount(), rows);
        // Remembered because the export reads the very data set the grid shows: it must leave the
        // clerk on the same row, in the details and in the headers.
        const int current = details->CurrentIndex();

        m_fileName = m_dir.filePath(u"detalle.csv"_s);
        trigger(item);
        QCOMPARE(m_offeredFilters,
                 (QStringList{u"Libro de Excel (*.xlsx)"_s, u"Valores separados por comas (*.csv)"_s}));
        const QList<QStringList> records = ExportRead::readCsv(m_fileName);
        QCOMPARE(records.size(), rows + 1);
        // the first column of each grid is a key field the window reads too
        const SField *first = details->FieldByName(table == u"NM_PRNOV" ? u"SEC_CONC"_s : u"COD_CONC"_s);
        // RowValue reads a row by its index without moving the data set, so this loop does not
        // disturb the current row checked next.
        for (int r = 0; r < rows; ++r)
            QCOMPARE(records[r + 1][0], QString::number(details->RowValue(r, first).toInt()));
        QCOMPARE(details->CurrentIndex(), current);
        QCOMPARE(headers->CurrentIndex(), 2);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, u"Se exportaron %1 filas a \"%2\"."_s.arg(rows).arg(m_fileName));
    }

    // The clerk cancels the progress box in the middle: no file, no
    // temporary file, an older file untouched, and the window says so.
    void cancel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("older");
        QTest::newRow("new workbook") << u"empresa.xlsx"_s << false;
        QTest::newRow("over an older workbook") << u"empresa.xlsx"_s << true;
    }
    void cancel()
    {
        QFETCH(QString, name);
        QFETCH(bool, older);
        m_fileName = m_dir.filePath(name);
        if (older) {
            // The file object ends with this block, which closes the file and writes its content
            // out before the export starts.
            QFile f(m_fileName);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("older");
        }
        // The box shows at once; the click reaches it through the events
        // the export lets run, as the clerk's would.
        exporter()->SetProgressDelay(0);
        // Below zero means not cancelled yet. It then holds the row count at which the click was
        // sent.
        qint64 cancelledAt = -1;
        qint64 lastRows = 0;
        bool shown = false;
        Qt::WindowModality modality = Qt::NonModal;
        connect(exporter(), &TNmPrdefExport::rowsExported, this, [&](qint64 rows) {
            // Noted on every signal, also after the click, so rows exported after the cancellation
            // would make it larger than cancelledAt.
            lastRows = rows;
            if (rows < 1 || cancelledAt >= 0)
                return;
            auto *box = m_ui.window->findChild<QProgressDialog *>();
            QVERIFY(box);
            shown = box->isVisible();
            modality = box->windowModality();
            cancelledAt = rows;
            // Queued and not called directly: the click then arrives when the export next
            // processes events, which shows that it does so while it works.
            QMetaObject::invokeMethod(box, &QProgressDialog::cancel, Qt::QueuedConnection);
        });
        trigger(u"ExpEmpresa"_s);
        disconnect(exporter(), &TNmPrdefExport::rowsExported, this, nullptr);
        QVERIFY(cancelledAt > 0);
        QVERIFY(shown);
        // While the box is up the clerk cannot reach the window, and so cannot change or close
        // what is being exported.
        QCOMPARE(modality, Qt::ApplicationModal);
        // stopped at the next look, long before the company's rows ran out
        QCOMPARE(lastRows, cancelledAt);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, u"Exportación cancelada: no se escribió ningún archivo."_s);
        // Over an older workbook its name must still be there, and its content is compared
        // separately; for a new one the folder must be empty.
        QCOMPARE(folder(), older ? QStringList{name} : QStringList());
        if (older)
            QCOMPARE(contents(m_fileName), QByteArray("older"));
        QVERIFY(!m_ui.window->findChild<QProgressDialog *>());
    }

    // A file that cannot take the workbook's name (a folder holds it) fails
    // the export at its end with the reason, and leaves no temporary file.
    void failure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("list");
        // An empty list name asks for the company's workbook, a given one for that list alone as
        // CSV, so both writers meet the blocked name.
        QTest::newRow("xlsx") << u"empresa.xlsx"_s << QString();
        QTest::newRow("csv") << u"novedades.csv"_s << u"novelties"_s;
    }
    void failure()
    {
        QFETCH(QString, name);
        QFETCH(QString, list);
        QVERIFY(QDir(m_dir.path()).mkdir(name));
        // init() removes files but not folders, so the blocking folder is removed here, also when
        // a check fails.
        const auto restore = qScopeGuard([&] { QDir(m_dir.path()).rmdir(name); });
        const QString reason = exporter()->Export(m_dir.filePath(name), list);
        // Only the beginning is compared, since what follows the colon is the system's own reason
        // and differs between machines.
        QVERIFY2(reason.startsWith(u"No se pudo escribir el archivo \"%1\": "_s.arg(m_dir.filePath(name))),
                 qPrintable(reason));
        QCOMPARE(folder(), QStringList());
    }

    // With the header list closed (a filter clause the list refuses) there
    // is nothing to export, and the reason is given.
    void closedList()
    {
        close();
        open(u"\"AND NO_SUCH_COLUMN = 1\""_s);
        // The window itself did open, as open() checks; it is the header list alone that stays
        // closed.
        QVERIFY(!m_ui.dtm->QryNmPrdef()->Active());
        const QString reason = exporter()->Export(m_dir.filePath(u"x.xlsx"_s), QString());
        QVERIFY(!reason.isEmpty());
        QCOMPARE(reason, m_ui.window->MotivoListaCerrada());
        // Opening with a refused clause may have brought messages of its own. They are dropped so
        // that the count below is that of the menu item.
        m_messages.clear();
        // A name is ready for the save dialog, so if the export went ahead regardless, its file
        // would turn up in the folder check.
        m_fileName = m_dir.filePath(u"x.xlsx"_s);
        trigger(u"ExpEmpresa"_s);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].icon, Dialogs::Error);
        QCOMPARE(m_messages[0].text, reason);
        QCOMPARE(folder(), QStringList());
    }
};

CNM_TEST_MAIN(TstExportWindow)
#include "tst_export_window.moc"
