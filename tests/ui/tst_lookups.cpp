// The window's lookup buttons, date pickers and grid ellipsis buttons on
// each engine, with the value list and the calendar answered by the test.
#include "testsupport.h"
#include "windowfixture.h"

#include "DLLUFORM.h"
#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "session.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "ui/dialogs.h"
#include "session/globals.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzpfield.h"
#include "widgets/tzsfecha.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

// Counts the times a widget gets the focus.
class FocusCounter : public QObject
{
public:
    // Compared only against zero by the test that uses it, so several passes through the widget
    // count the same as one.
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn)
            ++count;
        // False lets the event go on to the widget. Returning true would swallow the focus change
        // the test is observing.
        return false;
    }
};

}  // namespace

// All tests share one window, opened on employee 300's saved header. Each test puts its dataset
// into edit or append itself, installs the dialog answer it needs with answer(), and leaves its
// changes unposted so that cleanup() can cancel them.
class TstLookups : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Filled by the message answerer installed in initTestCase and emptied before each test, so an
    // empty list means the test raised no message.
    QList<Dialogs::Message> m_messages;
    // Object names of the dialogs opened, in order. It is emptied per test, not per answer() call,
    // so a test that opens two dialogs sees both names.
    QStringList m_dialogs;
    WindowFixture::ModuleWindow m_ui;
    std::unique_ptr<TCaptura> m_captura;
    double m_employee = 0;

    // Finds a widget by object name and type together, and gives null when either differs. The
    // QWidget default serves callers that need only focus or an event filter.
    template<typename T = QWidget>
    T *child(const char *name) const
    {
        return m_ui.window->findChild<T *>(QString::fromLatin1(name));
    }

    // The value list answered: shown, then act decides; the calendar by
    // pick (a null date closes it without one).
    void answer(std::function<int(TCaptura *)> act, QDate pick = {})
    {
        // The handler outlives this call and stays until the next answer() or cleanupTestCase, so
        // act and pick are captured by value.
        Dialogs::SetDialogHandler([this, act, pick](QDialog *d) -> int {
            // Recorded before the type is looked at, so a dialog of an unexpected kind still shows
            // up in m_dialogs even though it is rejected below.
            m_dialogs.append(d->objectName());
            if (auto *c = qobject_cast<TCaptura *>(d)) {
                c->show();
                return act(c);
            }
            if (auto *cal = qobject_cast<TCalendarioFecha *>(d)) {
                if (!pick.isValid())
                    return QDialog::Rejected;
                // as a clerk picks: the day chosen, then Enter
                cal->Calendario()->setSelectedDate(pick);
                // Selecting a date does not by itself activate it. Return has to reach the
                // calendar's inner day view, which is the item view found here, for
                // QCalendarWidget to report the day as activated; the result is then whatever the
                // dialog set in response.
                QWidget *days = cal->Calendario()->findChild<QAbstractItemView *>();
                QTest::keyClick(days, Qt::Key_Return);
                return cal->result();
            }
            return QDialog::Rejected;
        });
    }
    // Goes through the list's own button rather than returning Rejected, so the dialog's own
    // closing code runs. Calendar tests pass it too, merely to fill the act parameter.
    static int cancel(TCaptura *c)
    {
        c->BitBtn2()->click();
        return c->result();
    }
    // Chooses the first row whose column holds the text.
    static int chooseWhere(TCaptura *c, const QString &column, const QString &text)
    {
        // The break leaves the cursor on the matching row, and that current row is what the accept
        // button takes. Without a match the cursor stays at the end and accept is clicked all the
        // same, so callers must name a value that is listed. Texts are trimmed because fixed-width
        // columns come back padded with blanks.
        SClientDataSet *ds = c->CdsTmp();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(column)->AsString().trimmed() == text)
                break;
        c->BitBtnAceptar()->click();
        return c->result();
    }
    // The rows the list showed, as text.
    static QStringList shown(TCaptura *c)
    {
        // One string per row, cells joined by a bar so that callers can cut out a column with
        // section(). The walk leaves the cursor at the end; chooseWhere can follow it because it
        // starts again from First().
        QStringList r;
        SClientDataSet *ds = c->CdsTmp();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList cells;
            for (SField *f : ds->Fields())
                cells.append(f->AsString().trimmed());
            r.append(cells.join(u'|'));
        }
        return r;
    }

    // Works the grid as a clerk would from the keyboard: focus, the column holding the field, then
    // Ctrl+Return for its ellipsis button. The column is looked up by field name, so the tests
    // don't depend on column order.
    void pressEllipsis(const char *gridName, const QString &field)
    {
        auto *grid = child<TZibralDBgrid>(gridName);
        grid->setFocus();
        grid->SetSelectedIndex(grid->ColumnOfField(field));
        QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    }

    QString selectedField(const char *gridName) const
    {
        const SField *f = child<TZibralDBgrid>(gridName)->SelectedField();
        return f ? f->FieldName() : QString();
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        const QString user = WindowFixture::insertClerk(m_db, 12);
        m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, 12}, {u"NOM_EMPR"_s, u"DOCE"_s}, {u"NIT_EMPR"_s, 812.0}});
        m_db.insert(u"NM_MDEJA"_s, {{u"COD_EMPR"_s, 12}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
        for (int conc : {5, 10})
            m_db.insert(u"NM_CONCE"_s,
                        {{u"COD_EMPR"_s, 12}, {u"COD_CONC"_s, conc}, {u"NOM_CONC"_s, u"CONCEPTO %1"_s.arg(conc)}});
        // The second code is above 2147483647, the largest signed 32-bit integer, so a lookup that
        // passed it through an int could not store it intact.
        for (double terc : {900.0, 3000000000.0})
            m_db.insert(u"GN_TERCE"_s, {{u"COD_EMPR"_s, 12},
                                        {u"COD_TERC"_s, terc},
                                        {u"NOM_TERC"_s, u"T%1"_s.arg(terc)},
                                        {u"APE_TERC"_s, u"X"_s}});
        // employee 100 with two active contracts and an inactive one; 200
        // with only an inactive one; 300 with one, whose header is saved
        for (double empl : {100.0, 200.0, 300.0})
            m_db.insert(u"BI_EMPLE"_s, {{u"COD_EMPR"_s, 12},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NOM_EMPL"_s, u"N%1"_s.arg(empl)},
                                        {u"APE_EMPL"_s, u"A"_s},
                                        {u"COD_INTE"_s, u"I"_s}});
        const auto contract = [&](double empl, const char *cont, const char *acti) {
            m_db.insert(u"NM_CONTR"_s, {{u"COD_EMPR"_s, 12},
                                        {u"NRO_CONT"_s, QString::fromLatin1(cont)},
                                        {u"COD_EMPL"_s, empl},
                                        {u"IND_ACTI"_s, QString::fromLatin1(acti)},
                                        {u"FEC_INGR"_s, day(2020, 1, 1)}});
        };
        contract(100, "C100A", "A");
        contract(100, "C100B", "A");
        contract(100, "C100X", "I");
        contract(200, "C200X", "I");
        contract(300, "C300", "A");
        m_employee = 300;
        m_db.insert(u"NM_PRDEF"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, day(2025, 1, 2)},
                                    {u"ACT_ESTA"_s, u"A"_s},
                                    {u"COD_EMPR"_s, 12},
                                    {u"COD_EMPL"_s, 300.0},
                                    {u"NRO_CONT"_s, u"C300"_s},
                                    {u"COD_MDEJ"_s, u"RV"_s},
                                    {u"FEC_DEJA"_s, day(2025, 3, 31)}});
        // The one period row of the saved header. ZPField2 and the DBGrid1 tests call Edit() on
        // it.
        m_db.insert(u"NM_PRPAN"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, day(2025, 1, 2)},
                                    {u"ACT_ESTA"_s, u"A"_s},
                                    {u"COD_EMPR"_s, 12},
                                    {u"COD_EMPL"_s, 300.0},
                                    {u"NRO_CONT"_s, u"C300"_s},
                                    {u"COD_CONC"_s, 10},
                                    {u"SEC_EMPL"_s, 1},
                                    {u"PER_DISF"_s, 1},
                                    {u"FEC_CAU1"_s, day(2019, 1, 1)},
                                    {u"FEC_CAU2"_s, day(2023, 12, 31)}});

        // Installed before the window is created, so that messages raised while it opens are
        // answered as well.
        WindowFixture::answerMessages(m_messages);
        m_ui.create(WindowFixture::session(m_db.params(), user, u"12"_s, u"clave"_s));
        m_captura = std::make_unique<TCaptura>();
        QVERIFY(m_ui.show());
        // Qt gives keyboard focus only within the active window. The focus counter and the
        // focusWidget() check depend on this.
        QApplication::setActiveWindow(m_ui.window);
        // The tests that edit the header or its periods rely on the window having opened on this
        // employee, the one with a saved header.
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 300.0);
    }

    void cleanupTestCase()
    {
        // The value list goes first, then the window, and the answerers last, so that a dialog or
        // message raised during closing still finds one.
        m_captura.reset();
        m_ui.close();
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
    }

    void init()
    {
        m_messages.clear();
        m_dialogs.clear();
    }

    // Cancelling drops whatever the test appended or edited, also when it failed halfway. The next
    // test can then count on browse state and on the stored rows being unchanged.
    void cleanup()
    {
        for (SClientDataSet *ds : {m_ui.dtm->QryNmPrdef(), m_ui.dtm->QryNmPrnov(), m_ui.dtm->QryNmPrpan()})
            if (ds->Active())
                ds->Cancel();
    }

    void eachButtonAsksForTheCurrentCompany_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("titulo");
        QTest::addColumn<QString>("database");
        // The number of SQL lines the button must leave in its property. All expected texts are
        // compared exactly, including leading and trailing blanks and the letter case of the
        // database name.
        QTest::addColumn<int>("lines");
        // the termination-reason query has no blank after the equals sign
        QTest::newRow("ZPField1") << u"ZPField1"_s << u"WHERE COD_EMPR =12"_s << u" Lista de Valores"_s << u"DBZibral"_s
                                  << 3;
        QTest::newRow("ZPFldEmpleado") << u"ZPFldEmpleado"_s << u"and a.cod_empr = 12"_s << u" Lista de Valores"_s
                                       << u"DBZibral"_s << 6;
        QTest::newRow("ZPFConcepto") << u"ZPFConcepto"_s << u" WHERE COD_EMPR = 12"_s << u" Lista de Valores"_s
                                     << u"DBZIBRAL"_s << 3;
        QTest::newRow("ZPFldTercero") << u"ZPFldTercero"_s << u"WHERE COD_EMPR = 12"_s << u" Lista de Valores "_s
                                      << QString() << 3;
        QTest::newRow("ZPField2") << u"ZPField2"_s << u" WHERE COD_EMPR = 12"_s << u" Lista de Valores"_s
                                  << u"dbzibral"_s << 3;
    }

    void eachButtonAsksForTheCurrentCompany()
    {
        QFETCH(QString, button);
        QFETCH(QString, lastLine);
        QFETCH(QString, titulo);
        QFETCH(QString, database);
        QFETCH(int, lines);
        auto *b = m_ui.window->findChild<TZPField *>(button);
        QVERIFY(b);
        if (button == u"ZPField2"_s)
            m_ui.dtm->QryNmPrpan()->Edit();  // it acts only while the periods are edited
        // Planted to prove that the click rebuilds the query. If it only added its lines, a
        // three-line query would end up with four and the size check would fail.
        b->SQL() = QStringList{u"stale"_s};
        QString sent, caption, dbName;
        answer([&](TCaptura *c) {
            // Read while the list is open, since this is the moment its dataset holds the command
            // sent for this button.
            sent = c->CdsTmp()->CommandText();
            caption = c->windowTitle();
            dbName = c->CdsTmp()->DataBaseName();
            return cancel(c);
        });
        b->click();
        QCOMPARE(b->SQL().size(), lines);
        QCOMPARE(b->SQL().last(), lastLine);
        // Only the beginning is compared: the button's lines, each ended by CRLF, with room for
        // further text after them. If the list never opened, sent stays empty and this fails.
        QVERIFY(sent.startsWith(b->SQL().join(u"\r\n"_s) + u"\r\n"_s));
        QCOMPARE(caption, titulo);
        QCOMPARE(dbName, database);
    }

    void theEmployeeListShowsEachActiveContract()
    {
        QStringList rows;
        // A new header gives the choice a record to be written into; cleanup() cancels it.
        m_ui.dtm->QryNmPrdef()->Append();
        answer([&](TCaptura *c) {
            rows = shown(c);
            return chooseWhere(c, u"NRO_CONT"_s, u"C100B"_s);
        });
        child<TZPField>("ZPFldEmpleado")->click();
        QStringList contracts;
        // Section 3 counts from zero, so this is the fourth column, the contract number. Employee
        // 100 must appear twice, once per active contract, and employee 200 not at all.
        for (const QString &r : std::as_const(rows))
            contracts.append(r.section(u'|', 3, 3));
        // Sorted because the order in which the query returns the rows is not under test.
        contracts.sort();
        QCOMPARE(contracts, (QStringList{u"C100A"_s, u"C100B"_s, u"C300"_s}));
        // the contract picked stands: it is written before the employee
        QCOMPARE(m_ui.dtm->QryNmPrdefNRO_CONT->AsString().trimmed(), u"C100B"_s);
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 100.0);
        // The button keeps the values as the list gave them, so the contract still has its padding
        // to 12 characters.
        QCOMPARE(child<TZPField>("ZPFldEmpleado")->Valores(), (QStringList{u"C100B       "_s, u"100"_s}));
    }

    void aThirdPartyBeyond32BitsStandsAsTheListWroteIt()
    {
        m_ui.dtm->QryNmPrnov()->Append();
        answer([](TCaptura *c) { return chooseWhere(c, u"COD_TERC"_s, u"3000000000"_s); });
        child<TZPField>("ZPFldTercero")->click();
        // Compared as a double, which holds 3000000000 exactly.
        QCOMPARE(m_ui.dtm->QryNmPrnovCOD_TERC->AsFloat(), 3000000000.0);
        QVERIFY(m_messages.isEmpty());
    }

    // An earlier choice is not stored again when the list is cancelled.
    void onlyAnAcceptedChoiceIsStored()
    {
        auto *b = child<TZPField>("ZPFConcepto");
        m_ui.dtm->QryNmPrnov()->Append();
        answer([](TCaptura *c) { return chooseWhere(c, u"COD_CONC"_s, u"5"_s); });
        b->click();
        QCOMPARE(m_ui.dtm->QryNmPrnovCOD_CONC->AsInteger(), 5);
        // Moves the field away from the accepted 5. If cancelling stored the button's remembered
        // value again, the field would go back to 5 instead of staying at 10.
        m_ui.dtm->QryNmPrnovCOD_CONC->SetAsInteger(10);
        answer(cancel);
        b->click();
        QCOMPARE(b->Valores(), QStringList{u"5"_s});
        QCOMPARE(m_ui.dtm->QryNmPrnovCOD_CONC->AsInteger(), 10);
    }

    void theSeniorityConceptActsOnlyWhileEdited()
    {
        // With the periods only browsed, no list may open, yet the selection still moves on to the
        // concept name column. The same move is expected after a real choice below.
        pressEllipsis("DBGrid1", u"COD_CONC"_s);
        QVERIFY(m_dialogs.isEmpty());
        QCOMPARE(selectedField("DBGrid1"), u"DtfNmbConce"_s);

        m_ui.dtm->QryNmPrpan()->Edit();
        answer([](TCaptura *c) { return chooseWhere(c, u"COD_CONC"_s, u"5"_s); });
        pressEllipsis("DBGrid1", u"COD_CONC"_s);
        QCOMPARE(m_dialogs, QStringList{u"Captura"_s});
        QCOMPARE(m_ui.dtm->QryNmPrpanCOD_CONC->AsInteger(), 5);
        QCOMPARE(selectedField("DBGrid1"), u"DtfNmbConce"_s);
        // Called directly with a plain push button as sender instead of a lookup button, the slot
        // must raise EConvertError.
        QVERIFY_THROWS_EXCEPTION(EConvertError, m_ui.window->ZPField2AssignSQL(child<QPushButton>("BitBtn1")));
    }

    void picksStoreTheCalendarsDateAndNoPickChangesNothing_data()
    {
        QTest::addColumn<QString>("picker");
        // A null date stands for closing the calendar without a pick.
        QTest::addColumn<QDate>("pick");
        // a two-digit year reads back a century off; the date itself does not
        QTest::newRow("termination date picked") << u"ZsFecha1"_s << QDate(1968, 5, 3);
        QTest::newRow("real date picked") << u"ZsFechaReal"_s << QDate(1968, 5, 3);
        QTest::newRow("termination date, no pick") << u"ZsFecha1"_s << QDate();
        QTest::newRow("real date, no pick") << u"ZsFechaReal"_s << QDate();
    }

    void picksStoreTheCalendarsDateAndNoPickChangesNothing()
    {
        QFETCH(QString, picker);
        QFETCH(QDate, pick);
        const QString saved = SysUtils::ShortDateFormat();
        // A failed QCOMPARE returns from the function at once, so the guard is what puts the
        // global date format back for the tests that follow.
        const auto restore = qScopeGuard([&] { SysUtils::SetShortDateFormat(saved); });
        SysUtils::SetShortDateFormat(u"dd/MM/yy"_s);
        const bool header = picker == u"ZsFecha1"_s;
        SClientDataSet *ds = header ? m_ui.dtm->QryNmPrdef() : m_ui.dtm->QryNmPrnov();
        SField *field = header ? m_ui.dtm->QryNmPrdefFEC_DEJA : m_ui.dtm->QryNmPrnovFEC_REAL;
        // The header has a stored row to edit, while the novelties have none in this fixture and
        // need a new one.
        if (header)
            ds->Edit();
        else
            ds->Append();
        // A known starting date, so that the runs without a pick can show the field was left
        // alone.
        field->SetAsDateTime(day(2025, 1, 15));
        auto *p = child<TZsFecha>(picker.toLatin1().constData());
        answer(cancel, pick);
        p->click();
        // The picker reports its choice as text in the short format, here 03/05/68 for 3 May 1968.
        // The field is checked separately against the full date, so storing a date parsed back
        // from that text would be noticed.
        QCOMPARE(p->FechaSeleccionada(), pick.isValid() ? u"03/05/68"_s : u"Unknown"_s);
        QCOMPARE(field->AsDateTime(), pick.isValid() ? pick.startOfDay() : day(2025, 1, 15));
        if (header)
            QCOMPARE(child<QLineEdit>("EdtFecDeja")->text(), field->AsString());
        QVERIFY(m_messages.isEmpty());
    }

    void aPickIntoABrowsedHeaderWritesNothing()
    {
        // The header is deliberately not put into edit. The calendar is still answered with a
        // date, which must neither start an edit nor reach the field.
        const QDateTime before = m_ui.dtm->QryNmPrdefFEC_DEJA->AsDateTime();
        answer(cancel, QDate(2024, 2, 29));
        child<TZsFecha>("ZsFecha1")->click();
        QCOMPARE(m_ui.dtm->QryNmPrdef()->State(), dsBrowse);
        QCOMPARE(m_ui.dtm->QryNmPrdefFEC_DEJA->AsDateTime(), before);
        QVERIFY(m_messages.isEmpty());
    }

    void ellipsisButtonsPickAndLeaveTheirColumn_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("field");
        // The field selected once the pick is done: the real date moves on to the novelty type,
        // the other two stay where they were.
        QTest::addColumn<QString>("after");
        // Whether the focus must pass through the termination-reason box, EdtCodMDej, on its way
        // back to the grid.
        QTest::addColumn<bool>("throughReason");
        QTest::newRow("real date") << u"DBGrid2"_s << u"FEC_REAL"_s << u"TIP_NOVE"_s << false;
        QTest::newRow("novelty payment date") << u"DBGrid2"_s << u"FEC_PAGO"_s << u"FEC_PAGO"_s << true;
        QTest::newRow("period accrual date") << u"DBGrid1"_s << u"FEC_CAU2"_s << u"FEC_CAU2"_s << true;
    }

    void ellipsisButtonsPickAndLeaveTheirColumn()
    {
        QFETCH(QString, grid);
        QFETCH(QString, field);
        QFETCH(QString, after);
        QFETCH(bool, throughReason);
        const QByteArray gridName = grid.toLatin1();
        const bool novelties = grid == u"DBGrid2"_s;
        SClientDataSet *ds = novelties ? m_ui.dtm->QryNmPrnov() : m_ui.dtm->QryNmPrpan();
        if (novelties)
            ds->Append();
        else
            ds->Edit();
        FocusCounter focus;
        // Watches the reason box only during the key press. The visit is too brief to see
        // afterwards, because the focus has already returned to the grid by then.
        child("EdtCodMDej")->installEventFilter(&focus);
        answer(cancel, QDate(2024, 6, 30));
        pressEllipsis(gridName.constData(), field);
        child("EdtCodMDej")->removeEventFilter(&focus);
        // Exactly one dialog, the calendar, may have opened for the key press.
        QCOMPARE(m_dialogs, QStringList{u"CalendarioZsFecha"_s});
        QCOMPARE(ds->FieldByName(field)->AsDateTime(), day(2024, 6, 30));
        QCOMPARE(selectedField(gridName.constData()), after);
        QCOMPARE(focus.count > 0, throughReason);
        QCOMPARE(QApplication::focusWidget(), child(gridName.constData()));
    }

    void aColumnWithoutAnEllipsisRowDoesNothing()
    {
        // The signal is emitted directly instead of through the keyboard, first on whichever
        // column is selected at that point and then on SEC_CONC. Neither may open a dialog, and
        // the second must leave the selection in place.
        emit child<TZibralDBgrid>("DBGrid2")->editButtonClick();
        child<TZibralDBgrid>("DBGrid2")->SetSelectedIndex(
            child<TZibralDBgrid>("DBGrid2")->ColumnOfField(u"SEC_CONC"_s));
        emit child<TZibralDBgrid>("DBGrid2")->editButtonClick();
        QVERIFY(m_dialogs.isEmpty());
        QCOMPARE(selectedField("DBGrid2"), u"SEC_CONC"_s);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
CNM_TEST_MAIN(TstLookups)
#include "tst_lookups.moc"
