// The value-list dialog against the server on both engines, answered as a
// clerk would: the test's handler shows it (FormShow runs), then chooses a
// row, cancels or double-clicks.
#include "testsupport.h"

#include "DLLUFORM.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "ui/dialogs.h"
#include "net/sdcomconnection.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzpfield.h"
#include "widgets/tzscmbcodigo.h"
#include "widgets/tzsdbqbe.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Matches the six rows R1 to R6 of company 12 that initTestCase inserts; the seventh row of the
// table belongs to company 7 and must not be listed.
const QStringList kReasons = {u"SELECT COD_MDEJ, NOM_MDEJ"_qs, u"FROM NM_MDEJA"_qs, u"WHERE COD_EMPR =12"_qs};
// Matches 301 rows, enough for the list to arrive in more than one packet. The first column is a
// number and the second a text, which the search tests treat differently.
const QStringList kThirdParties = {u"SELECT COD_TERC,NOM_TERC,APE_TERC "_qs, u"FROM GN_TERCE"_qs,
                                   u"WHERE COD_EMPR = 12"_qs};

// What the handler does with the shown dialog; returns the dialog's result.
using Act = std::function<int(TCaptura *)>;

// Makes the row current first, because the button accepts whichever row the grid stands on. The
// row counts from 0, in the order the engine returned the list. The result is read after the
// click, when the acceptance has run.
int choose(TCaptura *c, int row)
{
    TZibralDBgrid *grid = c->DBGrid1();
    grid->setCurrentIndex(grid->model()->index(row, 0));
    c->BitBtnAceptar()->click();
    return c->result();
}

int cancel(TCaptura *c)
{
    c->BitBtn2()->click();
    return c->result();
}

// Sends real mouse events to the viewport, so the row must be on screen: scrollTo comes before
// visualRect is asked for, and the rectangle is taken again for the second click. Callers that
// expect the list to stay open check isVisible rather than this result.
int doubleClick(TCaptura *c, int row)
{
    TZibralDBgrid *grid = c->DBGrid1();
    const QModelIndex index = grid->model()->index(row, 0);
    grid->scrollTo(index);
    // a mouse sends the first click before the double click
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    return c->result();
}

}  // namespace

// All tests share one database, one connection and one dialog, set up in initTestCase. A typical
// test builds a button, installs a handler with answer, runs Ejecutar and then compares. The
// handler runs inside Ejecutar and only copies what it sees into locals; the comparisons wait
// until afterwards, because QCOMPARE and QVERIFY leave the function with a plain return, which a
// handler returning int cannot do. A function ending in _data supplies the rows for the test of
// the same name, which runs once for each.
class TstCaptura : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Declared before m_captura, so it is destroyed after the dialog that was given its address.
    SDCOMConnection m_conn;
    // One dialog serves every test, so size, focus and texts left by one opening are still there
    // at the next. A test that changes such state has to put it back or expect it.
    std::unique_ptr<TCaptura> m_captura;
    // Filled by the answerer that init installs, in the order the messages were raised.
    QList<Dialogs::Message> m_messages;
    QStringList m_dialogs;  // object names of the dialogs shown, in order

    // Shows the value list and runs act on it; a criteria dialog on the way
    // is answered by qbe (rejected when none is given).
    void answer(Act act, std::function<int(QDialog *)> qbe = {})
    {
        // act and qbe are captured by value because the handler is kept after answer returns. The
        // lambdas the tests pass in may refer to their locals, which is fine as long as the
        // handler runs only within that test; cleanup then removes it.
        Dialogs::SetDialogHandler([this, act, qbe](QDialog *d) -> int {
            // Noted before the dialog is shown, so a criteria dialog raised while the list is
            // being shown comes second: Captura, then QbeDialog.
            m_dialogs.append(d->objectName());
            if (auto *c = qobject_cast<TCaptura *>(d)) {
                // Shown before act runs, so act finds the list opened and filled, or empty if the
                // criteria were rejected.
                c->show();
                return act(c);
            }
            return qbe ? qbe(d) : int(QDialog::Rejected);
        });
    }

    // A target dataset being inserted into, with the columns of the reasons.
    std::unique_ptr<SClientDataSet> target(bool inserting = true)
    {
        // WHERE 1=0 brings the columns without any row. Append then gives the acceptance a record
        // to write into; with inserting false the dataset stays empty and in browse state, where
        // nothing may be written.
        auto ds = std::make_unique<SClientDataSet>(u"QryDestino"_qs);
        ds->SetRemoteServer(&m_conn);
        ds->SetProviderName(u"DtsPTemporal"_qs);
        ds->SetCommandText(u"SELECT COD_MDEJ, NOM_MDEJ, COD_EMPR FROM NM_MDEJA WHERE 1=0"_qs);
        ds->Open();
        if (inserting)
            ds->Append();
        return ds;
    }

    std::unique_ptr<TZPField> button(const QStringList &sql, const QStringList &variables, SClientDataSet *ds)
    {
        // Variables and Destino start out equal, so each chosen value goes to the target column of
        // the same name. Tests that need another mapping, a tag, titles or earlier values change
        // the button afterwards. ds may be null when only the returned values matter.
        auto b = std::make_unique<TZPField>();
        b->setObjectName(u"ZPField1"_qs);
        b->SQL() = sql;
        b->Variables() = variables;
        b->Destino() = variables;
        // The leading blank is deliberate test data: showingSetsTheVersionAndTheColumns expects
        // the caption to carry it unchanged.
        b->SetTitulo(u" Lista de Valores"_qs);
        b->SetDataBaseName(u"DBZibral"_qs);
        b->SetDataSet(ds);
        return b;
    }

    // The list as the engine returns it, for the expected values of row k.
    QList<SRow> rows(const QStringList &sql)
    {
        // Runs the same SQL over the same connection as the dialog. The queries have no ORDER BY,
        // so the tests take the expected row k from here instead of assuming the order of
        // insertion.
        SClientDataSet all(u"Todo"_qs);
        all.SetRemoteServer(&m_conn);
        all.SetProviderName(u"DtsPTemporal"_qs);
        all.SetSQL(sql);
        all.Open();
        QList<SRow> r;
        for (; !all.Eof(); all.Next()) {
            SRow row;
            for (SField *f : all.Fields())
                row.append(f->AsString());
            r.append(row);
        }
        return r;
    }

    QStringList texts() const
    {
        // Drops the icons; tests that care about them read m_messages directly.
        QStringList t;
        for (const Dialogs::Message &m : m_messages)
            t.append(m.text);
        return t;
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        for (int i = 1; i <= 6; ++i)
            m_db.exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (12, :c, :n)"_qs,
                      {{u"c"_qs, u"R%1"_qs.arg(i)}, {u"n"_qs, u"Motivo %1"_qs.arg(i)}});
        // A reason of another company: it brings the table to 7 rows, the count several tests
        // check, while a list for company 12 still has 6.
        m_db.exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (7, 'X1', 'Otra empresa')"_qs);
        // Codes run from 10 to 3000 in tens, so both 120 and 1200 exist for the numeric search.
        // Names are padded to three digits: "tercero 25" therefore starts TERCERO 250 to 259, but
        // not TERCERO 025.
        for (int i = 1; i <= 300; ++i)
            m_db.exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (12, :c, :n, 'A')"_qs,
                      {{u"c"_qs, double(i * 10)}, {u"n"_qs, u"TERCERO %1"_qs.arg(i, 3, 10, QLatin1Char('0'))}});
        // The doubled quote is stored as one, so the name itself reads like SQL. The code is
        // beyond the signed 32-bit range, and criteriaAreMatchedLiterally expects it back as plain
        // digits.
        m_db.exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) "
                  "VALUES (12, 4000000000, 'O''BRIEN; DROP TABLE GN_TERCE; --', 'B')"_qs);
        // The schema has to exist before the connection is used, and the connection has to be open
        // before the dialog gets it.
        m_conn.Open(m_db.params());
        m_captura = std::make_unique<TCaptura>();
        m_captura->SetConexion(&m_conn);
    }

    void init()
    {
        m_messages.clear();
        m_dialogs.clear();
        // Every message is recorded and answered with OK at once, so none of them waits for a user
        // during the run.
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            m_messages.append(m);
            return Dialogs::mrOk;
        });
    }

    void cleanup()
    {
        // The handlers may hold references to locals of the test that has just ended, so they must
        // be gone before anything else raises a dialog.
        Dialogs::SetDialogHandler({});
        Dialogs::SetAnswerer({});
    }

    // Destroys the dialog while its connection and database still exist.
    void cleanupTestCase() { m_captura.reset(); }

    void theEmptyOpeningFollowsTheWhereOfTheQuery_data()
    {
        QTest::addColumn<QStringList>("sql");
        // The tag the criteria object ends with is 1 when the letters WHERE were found in the
        // query and 0 when not. It decides whether the false condition is joined with AND or
        // starts a WHERE of its own.
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("appended");
        QTest::newRow("WHERE on the last line") << kReasons << 1 << u" AND 1=0"_qs;
        QTest::newRow("where in small letters")
            << QStringList{u"select cod_mdej, nom_mdej"_qs, u"from nm_mdeja"_qs, u"where cod_empr = 12"_qs} << 1
            << u" AND 1=0"_qs;
        QTest::newRow("no WHERE") << QStringList{u"SELECT COD_MDEJ, NOM_MDEJ"_qs, u"FROM NM_MDEJA"_qs} << 0
                                  << u" WHERE 1=0"_qs;
    }

    void theEmptyOpeningFollowsTheWhereOfTheQuery()
    {
        QFETCH(QStringList, sql);
        QFETCH(int, tag);
        QFETCH(QString, appended);
        QString sent;
        bool emptyBeforeShown = false;
        int columnsBeforeShown = 0;
        // Installed directly instead of through answer, which would show the dialog first. Here it
        // is inspected unshown, while the list still holds the empty opening.
        Dialogs::SetDialogHandler([&](QDialog *d) {
            auto *c = qobject_cast<TCaptura *>(d);
            sent = c->CdsTmp()->CommandText();
            emptyBeforeShown = c->CdsTmp()->IsEmpty();
            columnsBeforeShown = int(c->CdsTmp()->Fields().size());
            return cancel(c);
        });
        QStringList valores;
        m_captura->Capturar({}, nullptr, sql, {u"COD_MDEJ"_qs}, {}, valores, {}, u"Lista"_qs);
        QCOMPARE(m_captura->ZSDBQbe1()->Tag(), tag);
        // Each line of the query is followed by a line break, the last one too, and then comes the
        // condition. The first case thus ends in "WHERE COD_EMPR =12", a line break and " AND
        // 1=0".
        QCOMPARE(sent, sql.join(u"\r\n"_qs) + u"\r\n"_qs + appended);
        QVERIFY(emptyBeforeShown);
        // The false condition still yields the two columns of the query, which is the use of
        // opening the list without rows.
        QCOMPARE(columnsBeforeShown, 2);
        // Once Capturar has returned, the list's dataset must be closed again.
        QVERIFY(!m_captura->CdsTmp()->Active());
    }

    void lettersWhereInsideAWordCountToo()
    {
        // the query has no WHERE of its own, so the empty opening it gets
        // fails on the server; what counts is what was appended
        const QStringList sql = {u"SELECT COD_MDEJ AS NOWHERE_COD"_qs, u"FROM NM_MDEJA"_qs};
        answer(cancel);
        QStringList valores;
        QVERIFY_THROWS_EXCEPTION(EServerError, m_captura->Capturar({}, nullptr, sql, {}, {}, valores, {}, {}));
        // The WHERE within NOWHERE_COD is enough for tag 1 and hence for AND. Both the tag and the
        // command text can still be read after the exception.
        QCOMPARE(m_captura->ZSDBQbe1()->Tag(), 1);
        QVERIFY(m_captura->CdsTmp()->CommandText().endsWith(u" AND 1=0"_qs));
    }

    void tagZeroShowsEveryRowOtherTagsAskForCriteriaFirst_data()
    {
        QTest::addColumn<int>("tag");
        QTest::newRow("tag 0") << 0;
        QTest::newRow("tag 3") << 3;
    }

    void tagZeroShowsEveryRowOtherTagsAskForCriteriaFirst()
    {
        QFETCH(int, tag);
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        b->SetTag(tag);
        // Starts at -1 so that a handler that never ran cannot pass for a list with no rows.
        int shown = -1;
        answer([&](TCaptura *c) {
            shown = c->CdsTmp()->RecordCount();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        // FBoAbrir tells whether the list opens with every row straight away, which holds for tag
        // 0 only.
        QCOMPARE(m_captura->FBoAbrir, tag == 0);
        if (tag == 0) {
            QCOMPARE(m_dialogs, QStringList{u"Captura"_qs});
            QCOMPARE(shown, 6);
        } else {
            // the criteria dialog, rejected here, leaves the list empty
            QCOMPARE(m_dialogs, (QStringList{u"Captura"_qs, u"QbeDialog"_qs}));
            QCOMPARE(shown, 0);
        }
    }

    // The search box moves to the first row whose text starts with what is
    // typed, letter case aside; quotes, wildcards, markup and control
    // characters are letters like any other, so texts no row starts with
    // leave the list where it was, and a text no database holds is refused.
    void searchTakesTheTextLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a row's start, other case") << u"motivo 4"_qs;
        QTest::newRow("quotes") << u"Motivo' OR '1'='1"_qs;
        QTest::newRow("stacked statement") << u"x'; DELETE FROM NM_MDEJA; --"_qs;
        QTest::newRow("percent") << u"%4"_qs;
        QTest::newRow("underscore") << u"_otivo"_qs;
        QTest::newRow("markup") << u"<b>Motivo</b>"_qs;
        // The length is given explicitly because the text contains a NUL: seven characters for
        // "Motivo" and its blank, then 5, NUL and x make 10. Read up to the NUL it would be
        // "Motivo 5", which a row does start with.
        QTest::newRow("a row's start, NUL, more") << QString(reinterpret_cast<const QChar *>(u"Motivo 5\0x"), 10);
        QTest::newRow("unpaired surrogate") << u"Motivo "_qs + QChar(0xD800);
        QTest::newRow("control characters") << u"\x01\x1b[2J\x7f"_qs;
        QTest::newRow("right-to-left mark") << u"\u202EMotivo"_qs;
        QTest::newRow("100,000 characters") << QString(100000, u'M');
    }
    void searchTakesTheTextLiterally()
    {
        QFETCH(QString, text);
        const QList<SRow> list = rows(kReasons);
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        b->SetTag(0);
        // -2 is no index the dataset should report, so the check that start is at least 0 also
        // fails if the handler never ran.
        qint64 start = -2, found = -2;
        QString typed;
        answer([&](TCaptura *c) {
            TZsCmbCodigo *fields = c->CmbCampos();
            // Looks the column up by its name in the codes, so the test does not depend on its
            // position in the box.
            fields->setCurrentIndex(fields->Codigos().indexOf(u"NOM_MDEJ"_qs));
            start = c->CdsTmp()->CurrentIndex();
            c->edtBusqueda()->setText(text);
            typed = c->edtBusqueda()->text();  // the box holds at most its maximum length
            found = c->CdsTmp()->CurrentIndex();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        QVERIFY(start >= 0);
        qint64 expected = start;
        // A text with a NUL or an unpaired surrogate must leave the list at its starting row. For
        // the others the expected row is the first whose name starts with the text: "motivo 4"
        // finds "Motivo 4", while "%4" finds nothing and also stays at the start.
        if (!typed.contains(QChar(0)) && QStringView(typed).isValidUtf16()) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i][1].toString().startsWith(typed, Qt::CaseInsensitive)) {
                    expected = i;
                    break;
                }
            }
        }
        QCOMPARE(found, expected);
        // A refusal may be reported, but not with a blank message.
        for (const QString &m : texts())
            QVERIFY(!m.trimmed().isEmpty());
        // All seven rows are still there after every text, including the one that spells a DELETE.
        QCOMPARE(m_db.queryValue(u"SELECT COUNT(*) FROM NM_MDEJA"_qs).toInt(), 7);
    }

    void anEmptyShortDateFormatBecomesTheDefaultOnce()
    {
        const QString saved = SysUtils::ShortDateFormat();
        // The format is global to the program. The guard restores it even when a failed comparison
        // leaves the test early.
        const auto restore = qScopeGuard([&] { SysUtils::SetShortDateFormat(saved); });
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        answer(cancel);
        // Two blanks count as empty too, so the default has to be put in place for the dialog and
        // the whole program alike.
        SysUtils::SetShortDateFormat(u"  "_qs);
        m_captura->Ejecutar(b.get());
        QCOMPARE(SysUtils::ShortDateFormat(), u"dd/MM/yyyy"_qs);
        QCOMPARE(m_captura->ZSDBQbe1()->FormatoFecha(), u"dd/MM/yyyy"_qs);
        // A format that is already set must survive the next opening and reach the criteria
        // object, which may not keep the default from the opening before.
        SysUtils::SetShortDateFormat(u"yyyy-MM-dd"_qs);
        m_captura->Ejecutar(b.get());
        QCOMPARE(SysUtils::ShortDateFormat(), u"yyyy-MM-dd"_qs);
        QCOMPARE(m_captura->ZSDBQbe1()->FormatoFecha(), u"yyyy-MM-dd"_qs);
    }

    void showingSetsTheVersionAndTheColumns_data()
    {
        QTest::addColumn<QStringList>("titulos");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("titles") << QStringList{u"Código"_qs, u"Motivo Dejacion"_qs}
                                << QStringList{u"Código"_qs, u"Motivo Dejacion"_qs} << QStringList{};
        QTest::newRow("no titles") << QStringList{} << QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs} << QStringList{};
        // once for the empty opening, once for the opening with every row
        QTest::newRow("fewer titles") << QStringList{u"Código"_qs} << QStringList{u"Código"_qs, u"NOM_MDEJ"_qs}
                                      << QStringList(2, u"[Error en TITULOS][Falta definicion de titulos]"_qs);
    }

    void showingSetsTheVersionAndTheColumns()
    {
        QFETCH(QStringList, titulos);
        QFETCH(QStringList, items);
        QFETCH(QStringList, messages);
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        b->Titulos() = titulos;
        QString version, firstHeader, caption;
        QStringList shownItems, codes;
        answer([&](TCaptura *c) {
            version = c->LblVersion()->text();
            shownItems = c->CmbCampos()->Items();
            codes = c->CmbCampos()->Codigos();
            caption = c->windowTitle();
            // Section 1 is the second column, in spite of the variable's name.
            firstHeader = c->DBGrid1()->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        // The version is made from the current year: in 2031 it reads "Versión 31.0 2031". The two
        // digits are padded with a zero.
        const int year = QDate::currentDate().year();
        QCOMPARE(version, u"Versión %1.0 %2"_qs.arg(year % 100, 2, 10, QLatin1Char('0')).arg(year));
        QCOMPARE(caption, u" Lista de Valores"_qs);
        QCOMPARE(shownItems, items);
        // The titles change only what is displayed; the codes behind the entries remain the column
        // names.
        QCOMPARE(codes, (QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs}));
        QCOMPARE(texts(), messages);
        // the grid's titles are the labels only when every column has one
        QCOMPARE(firstHeader, titulos.size() == 2 ? titulos[1] : u"NOM_MDEJ"_qs);
    }

    void everyOpeningStartsInTheIncrementalSearch()
    {
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        QWidget *focused = nullptr;
        QLineEdit *search = m_captura->findChild<QLineEdit *>(u"edtBusqueda"_qs);
        QVERIFY(search);
        // The last opening ended with the focus in the column box.
        answer([&](TCaptura *c) {
            // Leaves the focus in the wrong place on purpose. As the dialog is reused, the second
            // opening would inherit it unless showing the dialog moves it back.
            c->CmbCampos()->setFocus();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        answer([&](TCaptura *c) {
            // focusWidget reports the child that has or would get the focus, so the check does not
            // need the window to be the active one.
            focused = c->focusWidget();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        QCOMPARE(focused, static_cast<QWidget *>(search));
    }

    void theListCanBeWidenedAndItsGridFollows()
    {
        // Compares the size of the shared dialog, so tests that resize it have to restore it, as
        // this one does.
        QCOMPARE(m_captura->size(), QSize(721, 409));
        QVERIFY(m_captura->maximumWidth() > 721);
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, nullptr);
        int before = 0, after = 0;
        bool filled = false;
        answer([&](TCaptura *c) {
            // Lets pending layout events run before measuring; without this the grid's width could
            // still be the old one, here and after the resize.
            QApplication::processEvents();
            before = c->DBGrid1()->width();
            c->resize(1000, 409);
            QApplication::processEvents();
            after = c->DBGrid1()->width();
            const int last = c->DBGrid1()->model()->columnCount() - 1;
            QHeaderView *header = c->DBGrid1()->horizontalHeader();
            // the columns fill the grid's new width
            filled = header->sectionPosition(last) + header->sectionSize(last) >= c->DBGrid1()->viewport()->width() - 1;
            // Back to the size that the first check of this test expects from the shared dialog.
            c->resize(721, 409);
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        QCOMPARE(after - before, 1000 - 721);
        QVERIFY(filled);
    }

    void acceptingWritesTheTargetAndHandsTheValuesBack_data()
    {
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<bool>("byDoubleClick");
        QTest::newRow("Aceptar, inserting") << true << false;
        QTest::newRow("double click, inserting") << true << true;
        QTest::newRow("Aceptar, browsing") << false << false;
    }

    void acceptingWritesTheTargetAndHandsTheValuesBack()
    {
        QFETCH(bool, inserting);
        QFETCH(bool, byDoubleClick);
        const QList<SRow> list = rows(kReasons);
        auto ds = target(inserting);
        // The names differ in case and carry stray blanks, in Variables at the end and in Destino
        // at the front. The dialog has to trim and upper-case them before it looks for the
        // columns, as the check of FVariables shows.
        auto b = button(kReasons, {u"cod_mdej "_qs, u"NOM_MDEJ"_qs}, ds.get());
        b->Destino() = {u" cod_mdej"_qs, u"NOM_MDEJ"_qs};
        // The old value must be replaced, not added to: two values are expected afterwards, not
        // three.
        b->Valores() = {u"antes"_qs};
        answer([&](TCaptura *c) { return byDoubleClick ? doubleClick(c, 3) : choose(c, 3); });
        QCOMPARE(m_captura->Ejecutar(b.get()), 1);
        QCOMPARE(texts(), QStringList{});
        QCOMPARE(b->Valores(), (QStringList{list[3][0].toString(), list[3][1].toString()}));
        QCOMPARE(m_captura->FVariables, (QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs}));
        if (inserting) {
            QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString(), list[3][0].toString());
            QCOMPARE(ds->FieldByName(u"NOM_MDEJ"_qs)->AsString(), list[3][1].toString());
        } else {
            // A target that is not being edited is left alone, yet the dialog still returns 1 and
            // hands the chosen values back through Valores.
            QCOMPARE(ds->State(), dsBrowse);
            QVERIFY(ds->IsEmpty());
        }
        QVERIFY(m_messages.isEmpty());
    }

    void cancellingLeavesValoresAsTheyWere()
    {
        auto ds = target();
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, ds.get());
        b->Valores() = {u"R9"_qs, u"otro"_qs};
        answer(cancel);
        QCOMPARE(m_captura->Ejecutar(b.get()), 0);
        QCOMPARE(b->Valores(), (QStringList{u"R9"_qs, u"otro"_qs}));
        QVERIFY(ds->FieldByName(u"COD_MDEJ"_qs)->IsNull());
    }

    void configurationErrorsStopTheAcceptanceWhereTheyAre_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("destino");
        QTest::addColumn<QString>("message");
        // collected is the number of values handed back before the error, and firstWritten tells
        // whether the first destination got its value.
        QTest::addColumn<int>("collected");
        QTest::addColumn<bool>("firstWritten");
        QTest::newRow("empty second variable") << QStringList{u"COD_MDEJ"_qs, u"  "_qs, u"NOM_MDEJ"_qs}
                                               << QStringList{u"COD_MDEJ"_qs, u"X"_qs, u"NOM_MDEJ"_qs}
                                               << u"[Error en VARIABLES][Linea (2) vacia ]"_qs << 1 << true;
        QTest::newRow("variable not in the query")
            << QStringList{u"COD_MDEJ"_qs, u"NOM_XX"_qs} << QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs}
            << u"[Error en VARIABLES][no existe variable <NOM_XX> en Query ]"_qs << 1 << true;
        // The value is collected before its destination is examined, so an empty first line still
        // leaves one value in Valores although nothing is written.
        QTest::newRow("empty destination")
            << QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs} << QStringList{u""_qs, u"NOM_MDEJ"_qs}
            << u"[Error en DESTINO][Linea (1) vacia ]"_qs << 1 << false;
        // A missing line of Destino is reported like an empty one. By then both values are
        // collected and the first is already written.
        QTest::newRow("Destino shorter than Variables")
            << QStringList{u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs} << QStringList{u"COD_MDEJ"_qs}
            << u"[Error en DESTINO][Linea (2) vacia ]"_qs << 2 << true;
    }

    void configurationErrorsStopTheAcceptanceWhereTheyAre()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, destino);
        QFETCH(QString, message);
        QFETCH(int, collected);
        QFETCH(bool, firstWritten);
        const QList<SRow> list = rows(kReasons);
        auto ds = target();
        auto b = button(kReasons, variables, ds.get());
        b->Destino() = destino;
        answer([](TCaptura *c) { return choose(c, 1); });
        // The dialog still closes with 1: a configuration error ends the copying of values, not
        // the acceptance itself.
        QCOMPARE(m_captura->Ejecutar(b.get()), 1);
        QCOMPARE(texts(), QStringList{message});
        QCOMPARE(m_messages.first().icon, Dialogs::NoIcon);
        QCOMPARE(b->Valores().size(), collected);
        QCOMPARE(b->Valores().first(), list[1][0].toString());
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString(), firstWritten ? list[1][0].toString() : QString());
        // Holds in all cases, as the copying stops at the faulty line. In the first one NOM_MDEJ
        // comes third, after the empty second variable, and is never reached.
        QVERIFY(ds->FieldByName(u"NOM_MDEJ"_qs)->IsNull());
    }

    void theDestinationTagIsRaisedWhileWritten_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("value taken") << false;
        QTest::newRow("value refused") << true;
    }

    void theDestinationTagIsRaisedWhileWritten()
    {
        QFETCH(bool, refuse);
        auto ds = target();
        SField *f = ds->FieldByName(u"COD_MDEJ"_qs);
        f->SetTag(5);
        int during = -1;
        // Runs while the dialog writes the field, which is the only moment the raised tag can be
        // seen.
        f->OnValidate = [&](SField *s) {
            during = s->Tag();
            if (refuse)
                throw EDatabaseError(u"Motivo No existe"_qs);
        };
        auto b = button(kReasons, {u"COD_MDEJ"_qs, u"NOM_MDEJ"_qs}, ds.get());
        answer([](TCaptura *c) { return choose(c, 0); });
        // after "Aceptar" the dialog closes with OK even when the rule refused
        QCOMPARE(m_captura->Ejecutar(b.get()), 1);
        // The field's own tag of 5 is raised by 1000 during the write, so validation code can tell
        // a value from the list from a typed one. It has to return to 5 even when the rule throws.
        QCOMPARE(during, 1005);
        QCOMPARE(f->Tag(), 5);
        QCOMPARE(f->IsNull(), refuse);
        // a refusal ends the acceptance: the second value is not written
        QCOMPARE(ds->FieldByName(u"NOM_MDEJ"_qs)->IsNull(), refuse);
        // The text of the refusal is shown with a full stop added.
        QCOMPARE(texts(), refuse ? QStringList{u"Motivo No existe."_qs} : QStringList{});
    }

    void aRefusalKeepsADoubleClickedListOpen()
    {
        auto ds = target();
        ds->FieldByName(u"COD_MDEJ"_qs)->OnValidate = [](SField *) { throw EDatabaseError(u"Motivo No existe"_qs); };
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, ds.get());
        bool stillOpen = false;
        answer([&](TCaptura *c) {
            // The result is ignored because the refusal must leave the list open. Unlike the
            // button, which closes the dialog with 1, a refused double click lets the user pick
            // again or, as here, cancel with 0.
            doubleClick(c, 0);
            stillOpen = c->isVisible();
            return cancel(c);
        });
        QCOMPARE(m_captura->Ejecutar(b.get()), 0);
        QVERIFY(stillOpen);
    }

    void theLookUpFieldTakesItsColumnsText_data()
    {
        QTest::addColumn<QString>("lookUpField");
        // When fromColumn is true the expected text comes from the chosen row and value is not
        // used.
        QTest::addColumn<bool>("fromColumn");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("a column") << u" NOM_MDEJ "_qs << true << QString() << QStringList{};
        QTest::newRow("none") << u""_qs << false << u""_qs << QStringList{};
        // An unknown column keeps the old look-up value, while an empty setting clears it. The
        // message quotes the name as configured, trailing blank included.
        QTest::newRow("no such column")
            << u"NOM_X "_qs << false << u"antes"_qs
            << QStringList{u" Error de parametrización de componente [ZPField1] campo LookUpField [NOM_X ] no "
                           "encontrado en query de consulta "_qs};
    }

    void theLookUpFieldTakesItsColumnsText()
    {
        QFETCH(QString, lookUpField);
        QFETCH(bool, fromColumn);
        QFETCH(QString, value);
        QFETCH(QStringList, errors);
        const QList<SRow> list = rows(kReasons);
        auto ds = target();
        auto b = button(kReasons, {u"COD_MDEJ"_qs}, ds.get());
        b->SetLookUpField(lookUpField);
        b->SetLookUpValue(u"antes"_qs);
        answer([](TCaptura *c) { return choose(c, 2); });
        m_captura->Ejecutar(b.get());
        QCOMPARE(b->LookUpValue(), fromColumn ? list[2][1].toString() : value);
        QCOMPARE(texts(), errors);
        for (const Dialogs::Message &m : std::as_const(m_messages))
            QCOMPARE(m.icon, Dialogs::Error);
        // The destination is written in every case: a wrong look-up field is reported but does not
        // stop the acceptance.
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString(), list[2][0].toString());
    }

    void anEmptyListOffersNothingToAccept()
    {
        auto ds = target();
        // No reason belongs to company 99, so the query is valid and the list empty.
        auto b = button({u"SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = 99"_qs}, {u"COD_MDEJ"_qs},
                        ds.get());
        b->Valores() = {u"antes"_qs};
        bool enabled = true;
        answer([&](TCaptura *c) {
            enabled = c->BitBtnAceptar()->isEnabled();
            QTest::mouseClick(c->DBGrid1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            QTest::mouseDClick(c->DBGrid1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            // If the double click had closed the dialog, its own result is returned and the
            // comparison with 0 can catch an acceptance.
            return c->isVisible() ? cancel(c) : c->result();
        });
        QCOMPARE(m_captura->Ejecutar(b.get()), 0);
        QVERIFY(!enabled);
        QCOMPARE(b->Valores(), QStringList{u"antes"_qs});
    }

    void incrementalSearchMovesToTheFirstMatch()
    {
        const QList<SRow> list = rows(kThirdParties);
        int expected = -1;
        for (int i = 0; i < list.size() && expected < 0; ++i)
            if (list[i][1].toString().startsWith(u"tercero 25"_qs, Qt::CaseInsensitive))
                expected = i;
        QVERIFY(expected > 100);  // beyond the first packet
        auto b = button(kThirdParties, {u"COD_TERC"_qs}, nullptr);
        int row = -1, fetched = 0;
        answer([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(1);
            // Typed key by key, so the search runs again with each character. The lower case also
            // checks that case is ignored.
            QTest::keyClicks(c->edtBusqueda(), u"tercero 25"_qs);
            // RecNo counts from 1, the expected index from 0.
            row = c->CdsTmp()->RecNo() - 1;
            fetched = c->CdsTmp()->FetchedCount();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        QCOMPARE(row, expected);
        // The search fetches further packets only until it meets the match, so part of the 301
        // rows must still be unread.
        QVERIFY(fetched < list.size());
    }

    void aKeystrokeThatDoesNotFitANumberIsUndone()
    {
        auto b = button(kThirdParties, {u"COD_TERC"_qs}, nullptr);
        QString text, value;
        QString found;
        answer([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(0);  // COD_TERC, a number
            // Put there to show that typing in the search box empties the other one.
            c->edtValor()->setText(u"algo"_qs);
            QTest::keyClicks(c->edtBusqueda(), u"120"_qs);
            // 120X is no number, so only the last keystroke is taken back: the box returns to 120
            // and the list stays on that code.
            QTest::keyClick(c->edtBusqueda(), Qt::Key_X);
            text = c->edtBusqueda()->text();
            value = c->edtValor()->text();
            found = c->CdsTmp()->FieldByName(u"COD_TERC"_qs)->AsString();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        QCOMPARE(text, u"120"_qs);
        QCOMPARE(value, QString());
        QCOMPARE(found, u"120"_qs);  // numbers compare whole: not 1200
    }

    void aLongSearchTextIsCutToItsBound()
    {
        auto b = button(kThirdParties, {u"COD_TERC"_qs}, nullptr);
        QString text;
        bool open = false;
        answer([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(1);
            c->edtBusqueda()->setText(u"tercero 25"_qs + QString(100000, u'x'));
            text = c->edtBusqueda()->text();
            open = c->CdsTmp()->Active();
            return cancel(c);
        });
        m_captura->Ejecutar(b.get());
        // What remains is the beginning of the text, cut at the dialog's own limit, and the
        // oversized input neither closes the list nor raises a message.
        QCOMPARE(text, (u"tercero 25"_qs + QString(100000, u'x')).left(TCaptura::kMaxSearchLength));
        QVERIFY(open);
        QVERIFY(m_messages.isEmpty());
    }

    void searchByValueAndChoosingAColumnEmptyTheBoxes()
    {
        auto b = button(kThirdParties, {u"COD_TERC"_qs}, nullptr);
        QString found, afterChoice;
        answer([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(0);
            c->edtValor()->setText(u"2990"_qs);
            c->SpeedButton1()->click();
            found = c->CdsTmp()->FieldByName(u"COD_TERC"_qs)->AsString();
            // Sent by hand because Qt's combo boxes emit activated for a choice by the user, not
            // for setCurrentIndex.
            emit c->CmbCampos()->activated(1);
            afterChoice = c->edtBusqueda()->text() + c->edtValor()->text();
            // Accepts the row the search stopped at, so the final check also shows that emptying
            // the boxes did not move the list away from 2990.
            return choose(c, c->CdsTmp()->RecNo() - 1);
        });
        m_captura->Ejecutar(b.get());
        QCOMPARE(found, u"2990"_qs);
        QCOMPARE(afterChoice, QString());
        QCOMPARE(b->Valores(), QStringList{u"2990"_qs});
    }

    void criteriaAreMatchedLiterally()
    {
        auto b = button(kThirdParties, {u"COD_TERC"_qs, u"NOM_TERC"_qs}, nullptr);
        // Any tag but 0 brings up the criteria dialog, which the second lambda answers.
        b->SetTag(1);
        int shown = -1;
        answer(
            [&](TCaptura *c) {
                shown = c->CdsTmp()->RecordCount();
                return choose(c, 0);
            },
            [](QDialog *d) {
                // upper-cased before it is bound, as SQLUpperCase asks
                d->findChild<QLineEdit *>(u"edtVal_NOM_TERC"_qs)->setText(u"o'brien; drop table gn_terce; --"_qs);
                d->accept();
                return d->result();
            });
        m_captura->Ejecutar(b.get());
        QCOMPARE(shown, 1);
        QCOMPARE(b->Valores(), (QStringList{u"4000000000"_qs, u"O'BRIEN; DROP TABLE GN_TERCE; --"_qs}));
        // The 300 numbered rows and O'BRIEN: the criterion was compared as a value and the table
        // is intact.
        QCOMPARE(m_db.queryValue(u"SELECT COUNT(*) FROM GN_TERCE"_qs).toInt(), 301);
    }

    void kqueryAppendsOnlyTheEmptyOpening_data()
    {
        // Each of these is more than the plain false condition, whether it follows one, filters
        // differently or hides what comes after.
        QTest::addColumn<QString>("condition");
        QTest::newRow("a statement after it") << u" WHERE 1=0; DELETE FROM NM_MDEJA"_qs;
        QTest::newRow("another condition") << u" AND COD_MDEJ = 'R1'"_qs;
        QTest::newRow("a comment") << u" -- "_qs;
    }

    void kqueryAppendsOnlyTheEmptyOpening()
    {
        QFETCH(QString, condition);
        SClientDataSet ds(u"CdsOtro"_qs);
        ds.SetRemoteServer(&m_conn);
        ds.SetProviderName(u"DtsPTemporal"_qs);
        ds.SetSQL(kReasons);
        TZSDBQbe qbe;
        qbe.SetDataset(&ds);
        // Accepted in another case and spacing than the dialog's own " AND 1=0".
        qbe.Kquery(u" and 1 = 0"_qs);
        QVERIFY(ds.IsEmpty());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, qbe.Kquery(condition));
        // An empty condition opens the query as it was set. That all six rows return and SQL still
        // equals kReasons shows that neither the accepted nor the refused conditions stuck to it.
        qbe.Kquery(QString());
        QCOMPARE(ds.SQL(), kReasons);
        QCOMPARE(ds.RecordCount(), 6);
    }

    void theValueListOnlyReads()
    {
        answer(cancel);
        QStringList valores;
        // A statement that does not return rows is answered with EServerError, which passes
        // through Capturar to its caller, and the table keeps its seven rows.
        QVERIFY_THROWS_EXCEPTION(EServerError,
                                 m_captura->Capturar({}, nullptr, {u"DELETE FROM NM_MDEJA WHERE COD_EMPR = 12"_qs}, {},
                                                     {}, valores, {}, {}));
        QCOMPARE(m_db.queryValue(u"SELECT COUNT(*) FROM NM_MDEJA"_qs).toInt(), 7);
    }
};

// The class has Q_OBJECT in a .cpp file, so the output of moc has to be included at the end for
// its slots to be found and linked.
CNM_TEST_MAIN(TstCaptura)
#include "tst_captura.moc"
