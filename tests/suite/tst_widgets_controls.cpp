// The navigator, the data-aware edit and the query-by-example button over
// client datasets on an in-memory server.
#include "widgets_fakeserver.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dialogs.h"
#include "ui/plaintext.h"
#include "widgets/providerconditions.h"
#include "widgets/tzdbedit.h"
#include "widgets/tzinfoayuda.h"
#include "widgets/tznotas.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tznavegador.h"
#include "widgets/tzsdbqbe.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QTextDocument>
#include <QVBoxLayout>

using Nav = TZNavegador;

namespace {

// Rows are numbered from 1, so COD equals the one-based record number. Zero rows still yields the
// columns, which makes an empty answer with a known shape.
FakeTable table(int rows)
{
    FakeTable t;
    t.columns = {{u"COD"_qs, ftInteger, 0}, {u"NOM"_qs, ftString, 20}, {u"FEC"_qs, ftDateTime, 0}};
    // Row i is dated i January 2024, so a table of more than 31 rows would contain invalid dates.
    for (int i = 1; i <= rows; ++i)
        t.rows.append({i, u"Nombre %1"_qs.arg(i), QDateTime(QDate(2024, 1, i), QTime(0, 0))});
    return t;
}

}  // namespace

// The connection and the fake server state last for the whole run, while datasets, window and
// controls are built anew by init() and torn down by cleanup() around each test function and data
// row.
class TstWidgetsControls : public QObject
{
    Q_OBJECT

    FakeState m_state;
    SDCOMConnection m_conn;
    // Owns the sources and controls below as Qt children. The raw pointers are valid only from
    // init() until cleanup() resets this window.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<SClientDataSet> m_a, m_b;
    TDataSource *m_srcA = nullptr, *m_srcB = nullptr;
    Nav *m_navA = nullptr, *m_navB = nullptr;
    TZibralDBgrid *m_grid = nullptr;
    TZDBEdit *m_edit = nullptr;
    // Texts of the dialogs raised since init() or the last clear, in order. Tests count them to
    // prove that something was said, or that nothing was.
    QStringList m_messages;
    // The reply given to yes/no questions. Tests set it before the action that asks.
    Dialogs::Result m_answer = Dialogs::mrYes;

    // Builds a closed dataset on the shared connection. The name prefixes its field components,
    // while lookups use the bare column name such as NOM.
    std::unique_ptr<SClientDataSet> dataset(const QString &name, const QString &provider)
    {
        auto ds = std::make_unique<SClientDataSet>(name);
        ds->SetRemoteServer(&m_conn);
        ds->SetProviderName(provider);
        ds->SetSMainTable(u"T"_qs);
        ds->SetCommandText(u"select * from t"_qs);
        // Small packets matter: opening the twelve-row table reads only five rows, which gives the
        // tests a last row read that is not the last row of the answer.
        ds->SetPacketRecords(5);
        ds->AddField(name + u"COD"_qs, {u"COD"_qs, ftInteger, 0, false, u"Código"_qs});
        ds->AddField(name + u"NOM"_qs, {u"NOM"_qs, ftString, 20, false, u"Nombre"_qs});
        ds->AddField(name + u"FEC"_qs, {u"FEC"_qs, ftDateTime, 0, false, u"Fecha"_qs});
        return ds;
    }

    // Lists the button states in enum order from nbFirst to nbCancel, nine in all. The expected
    // lists in buttonsFollowTheDataSet are written in that order.
    QList<bool> enabled(const Nav *n) const
    {
        QList<bool> r;
        for (int b = Nav::nbFirst; b <= Nav::nbCancel; ++b)
            r << n->ButtonEnabled(Nav::TNavigateBtn(b));
        return r;
    }

private slots:
    void initTestCase()
    {
        ConnectFake(m_conn, m_state);
        // Fixed here so that dates typed and expected below do not depend on the machine's
        // regional settings.
        SysUtils::SetShortDateFormat(u"dd/MM/yyyy"_qs);
    }

    void init()
    {
        // Assigned again for each test, since buttonsFollowTheDataSet swaps in an empty table. The
        // connection itself is made once.
        m_state.providers[u"DTSPA"_qs] = table(12);
        m_state.providers[u"DTSPB"_qs] = table(3);
        m_state.changes.clear();
        m_state.opens.clear();
        m_messages.clear();
        m_answer = Dialogs::mrYes;
        // Answers in place of the user, so no modal box blocks the run. A yes/no question gets
        // m_answer, other messages get OK, and both kinds are recorded.
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            m_messages.append(m.text);
            return m.buttons == Dialogs::YesNo ? m_answer : Dialogs::mrOk;
        });
        m_a = dataset(u"QryA"_qs, u"DtsPA"_qs);
        m_b = dataset(u"QryB"_qs, u"DtsPB"_qs);

        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_srcA = new TDataSource(m_window.get());
        m_srcA->SetDataSet(m_a.get());
        m_srcB = new TDataSource(m_window.get());
        m_srcB->SetDataSet(m_b.get());
        m_navA = new Nav(m_window.get());
        m_navA->SetDataSource(m_srcA);
        // The principal navigator takes the keys when the focused control shows no data source, as
        // shortcutsFollowTheFocus checks.
        m_navA->SetPrincipal(true);
        m_grid = new TZibralDBgrid(m_window.get());
        m_grid->SetDataSource(m_srcA);
        m_navB = new Nav(m_window.get());
        m_navB->SetDataSource(m_srcB);
        m_edit = new TZDBEdit(m_window.get());
        m_edit->SetDataSource(m_srcB);
        m_edit->SetDataField(u"NOM"_qs);
        auto *other = new QLineEdit(m_window.get());
        other->setObjectName(u"other"_qs);
        for (QWidget *w :
             {static_cast<QWidget *>(m_navA), static_cast<QWidget *>(m_grid), static_cast<QWidget *>(m_navB),
              static_cast<QWidget *>(m_edit), static_cast<QWidget *>(other)})
            layout->addWidget(w);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        // Focus changes and key presses reach the controls only in an active window, so the tests
        // do not start until it is.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Opened after the controls are bound, so the controls have to pick up the opening
        // themselves.
        m_a->Open();
        m_b->Open();
    }

    // The window goes first, because its sources and controls point at the datasets. The answerer
    // is cleared last; it captures this object and would otherwise stay installed.
    void cleanup()
    {
        m_window.reset();
        m_a.reset();
        m_b.reset();
        Dialogs::SetAnswerer({});
    }

    // ------------------------------------------------------------ navigator

    void buttonsFollowTheDataSet()
    {
        using L = QList<bool>;
        //                first  prior  next   last   insert delete edit   post   cancel
        QCOMPARE(enabled(m_navA), (L{false, false, true, true, true, true, true, false, false}));
        // MoveTo counts from 0, so 3 is the fourth row: there are rows on both sides and all four
        // moves are enabled.
        m_a->MoveTo(3);
        QCOMPARE(enabled(m_navA), (L{true, true, true, true, true, true, true, false, false}));
        // The last row read is not the end while the answer holds more.
        m_a->MoveTo(4);
        // Index 4 is the fifth row, the end of the first packet. Next must stay enabled, or the
        // user could not reach the other seven rows.
        QVERIFY(!m_a->AllFetched());
        QVERIFY(m_navA->ButtonEnabled(Nav::nbNext));
        // Going to the last row reads the rest of the answer, so next and last can now be switched
        // off for certain.
        m_a->Last();
        QCOMPARE(enabled(m_navA), (L{true, true, false, false, true, true, true, false, false}));
        m_a->Edit();
        // While editing, edit gives way to post and cancel, but insert and delete stay available.
        QCOMPARE(enabled(m_navA), (L{true, true, false, false, true, true, false, true, true}));
        m_a->Cancel();
        m_a->Close();
        QCOMPARE(enabled(m_navA), L(9, false));
        // An empty answer: only insert.
        m_state.providers[u"DTSPA"_qs] = table(0);
        m_a->Open();
        // With no rows, insert and edit are both enabled, while delete and the four moves are off.
        QCOMPARE(enabled(m_navA), (L{false, false, false, false, true, false, true, false, false}));
    }

    void buttonsRunTheirActions()
    {
        m_navA->BtnClick(Nav::nbLast);
        // RecNo counts from 1, unlike MoveTo: 12 is the last of twelve rows.
        QCOMPARE(m_a->RecNo(), 12);
        m_navA->BtnClick(Nav::nbPrior);
        QCOMPARE(m_a->RecNo(), 11);
        m_navA->BtnClick(Nav::nbFirst);
        QCOMPARE(m_a->RecNo(), 1);
        m_navA->BtnClick(Nav::nbNext);
        QCOMPARE(m_a->RecNo(), 2);
        m_navA->BtnClick(Nav::nbEdit);
        QCOMPARE(m_a->State(), dsEdit);
        // A real change, so that the post has something to send; the server must then have
        // received exactly one.
        m_a->FieldByName(u"NOM"_qs)->SetAsString(u"X"_qs);
        m_navA->BtnClick(Nav::nbPost);
        QCOMPARE(m_a->State(), dsBrowse);
        QCOMPARE(m_state.changes.size(), 1);
        m_navA->BtnClick(Nav::nbInsert);
        QCOMPARE(m_a->State(), dsInsert);
        m_navA->BtnClick(Nav::nbCancel);
        QCOMPARE(m_a->State(), dsBrowse);
    }

    void deleteAsksFirst()
    {
        // Index 2 is the row with COD 3. A refused delete leaves the cursor on it, and a confirmed
        // one moves the cursor to COD 4, the row that followed.
        m_a->MoveTo(2);
        m_answer = Dialogs::mrNo;
        m_navA->BtnClick(Nav::nbDelete);
        QCOMPARE(m_messages, QStringList{u"¿Desea borrar el registro?"_qs});
        QVERIFY(m_state.changes.isEmpty());
        QCOMPARE(m_a->FieldByName(u"COD"_qs)->AsInteger(), 3);
        m_answer = Dialogs::mrYes;
        m_navA->BtnClick(Nav::nbDelete);
        QCOMPARE(m_state.changes.size(), 1);
        QCOMPARE(m_state.changes[0].kind, SChange::Delete);
        QCOMPARE(m_a->FieldByName(u"COD"_qs)->AsInteger(), 4);
    }

    void refusedActionIsShownAndTheBarGoesOn()
    {
        m_a->Edit();
        // The error thrown here rises through Post into the navigator, which shows it and does not
        // pass it on. The message gains a closing full stop on the way.
        m_a->BeforePost = [](SClientDataSet *) { throw EDatabaseError(u"Concepto No existe"_qs); };
        m_a->FieldByName(u"NOM"_qs)->SetAsString(u"X"_qs);
        m_navA->BtnClick(Nav::nbPost);
        QCOMPARE(m_messages, QStringList{u"Concepto No existe."_qs});
        QCOMPARE(m_a->State(), dsEdit);
        // The record is still being edited and post is still enabled, so the user can correct the
        // value and try again.
        QVERIFY(m_navA->ButtonEnabled(Nav::nbPost));
        // BeforeAction may stop a button silently.
        m_navA->BeforeAction = [](Nav::TNavigateBtn) { throw EAbort(); };
        // EAbort stops the cancel before it reaches the dataset: the state stays dsEdit and the
        // message count stays at 1.
        m_navA->BtnClick(Nav::nbCancel);
        QCOMPARE(m_a->State(), dsEdit);
        QCOMPARE(m_messages.size(), 1);
    }

    void visibleButtonsByName()
    {
        // Set as a string property, with the button names parsed from a comma list. Blanks after a
        // comma are optional, as the uneven spacing shows.
        m_navB->setProperty("VisibleButtons", u"nbFirst, nbLast,nbPost"_qs);
        QCOMPARE(m_navB->VisibleButtons(), Nav::TButtonSets(Nav::bsFirst | Nav::bsLast | Nav::bsPost));
        QVERIFY(m_navB->Button(Nav::nbLast)->isVisible());
        QVERIFY(!m_navB->Button(Nav::nbNext)->isVisible());
    }

    // The keys go to the navigator of what the focused control shows.
    void shortcutsFollowTheFocus()
    {
        m_grid->setFocus();
        QCOMPARE(QApplication::focusWidget(), m_grid);
        QVERIFY(m_navA->HasShortcuts());
        QVERIFY(!m_navB->HasShortcuts());
        // Sent to the grid, not to a navigator: the key works because m_navA holds the shortcuts
        // while the grid has focus.
        QTest::keyClick(m_grid, Qt::Key_Insert);
        QCOMPARE(m_a->State(), dsInsert);
        QTest::keyClick(m_grid, Qt::Key_Escape);
        QCOMPARE(m_a->State(), dsBrowse);

        m_edit->setFocus();
        QVERIFY(m_navB->HasShortcuts());
        QVERIFY(!m_navA->HasShortcuts());
        // Both datasets are open and browsing, so a key going to the wrong navigator would show up
        // as a changed state in m_a.
        QTest::keyClick(m_edit, Qt::Key_F2);
        QCOMPARE(m_b->State(), dsEdit);
        QCOMPARE(m_a->State(), dsBrowse);
        QTest::keyClick(m_edit, Qt::Key_Escape);
        QCOMPARE(m_b->State(), dsBrowse);

        // A control that shows no data source leaves the keys to the principal one.
        m_window->findChild<QLineEdit *>(u"other"_qs)->setFocus();
        QVERIFY(m_navA->HasShortcuts());
        QVERIFY(!m_navB->HasShortcuts());
    }

    void ctrlEnterPostsAndCtrlDeleteAsks()
    {
        m_edit->setFocus();
        // Typing alone puts the dataset into edit. The expected "Nombre 1zz" also needs the caret
        // at the end of the text when the keys arrive.
        QTest::keyClicks(m_edit, u"zz"_qs);
        QCOMPARE(m_b->State(), dsEdit);
        // The typed text is still only in the box at this point. Posting by key must collect it
        // first, or the stored name would lack the "zz".
        QTest::keyClick(m_edit, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_b->State(), dsBrowse);
        QCOMPARE(m_b->FieldByName(u"NOM"_qs)->AsString(), u"Nombre 1zz"_qs);
        m_grid->setFocus();
        m_answer = Dialogs::mrNo;
        QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(m_messages, QStringList{u"¿Desea borrar el registro?"_qs});
        // Five is the first packet, so no row was removed after the answer no.
        QCOMPARE(m_a->FetchedCount(), 5);
    }

    // ----------------------------------------------------------------- edit

    void editShowsTypesAndHandsOver()
    {
        QCOMPARE(m_edit->text(), u"Nombre 1"_qs);
        m_b->Next();
        QCOMPARE(m_edit->text(), u"Nombre 2"_qs);
        // The limit comes from the size of the bound field, 20 for NOM.
        QCOMPARE(m_edit->maxLength(), 20);
        m_edit->SetCharCase(TZDBEdit::ecUpperCase);
        m_edit->setFocus();
        m_edit->selectAll();
        QTest::keyClicks(m_edit, u"nuevo"_qs);
        QCOMPARE(m_edit->text(), u"NUEVO"_qs);
        QCOMPARE(m_b->State(), dsEdit);
        QVERIFY(m_b->FieldByName(u"NOM"_qs)->AsString() != u"NUEVO"_qs);  // not before it is left
        // Focus has not left the box, so the post itself has to fetch the pending text from it
        // before storing.
        m_b->Post();
        QCOMPARE(m_b->FieldByName(u"NOM"_qs)->AsString(), u"NUEVO"_qs);
        QCOMPARE(m_state.changes.size(), 1);
        // A cancel puts back what is stored.
        QTest::keyClicks(m_edit, u"X"_qs);
        m_b->Cancel();
        QCOMPARE(m_edit->text(), u"NUEVO"_qs);
    }

    void editRefusalKeepsTheTypedText()
    {
        // The validator reads the new value through the field before it is accepted. The
        // comparison is case-sensitive: "NOPE" is refused while the stored "Nombre 1" would pass.
        m_b->FieldByName(u"NOM"_qs)->OnValidate = [](SField *f) {
            if (f->AsString().startsWith(u"NO"_qs))
                throw EDatabaseError(u"Nombre no permitido"_qs);
        };
        m_edit->setFocus();
        m_edit->selectAll();
        QTest::keyClicks(m_edit, u"NOPE"_qs);
        // Moving the focus away is what hands the typed text to the field, and so what triggers
        // the validator.
        m_window->findChild<QLineEdit *>(u"other"_qs)->setFocus();
        QCOMPARE(m_messages, QStringList{u"Nombre no permitido."_qs});
        // After the refusal box and field differ on purpose: the box keeps NOPE for correction
        // while the field holds its old value.
        QCOMPARE(m_edit->text(), u"NOPE"_qs);
        QCOMPARE(m_b->FieldByName(u"NOM"_qs)->AsString(), u"Nombre 1"_qs);
        // A post hears the same refusal and stores nothing.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_b->Post());
        // The failed post leaves the edit open and sends nothing to the server.
        QCOMPARE(m_b->State(), dsEdit);
        QVERIFY(m_state.changes.isEmpty());
    }

    void aPickReplacesTheRefusedTypedText()
    {
        m_b->FieldByName(u"NOM"_qs)->OnValidate = [](SField *f) {
            if (f->AsString().startsWith(u"NO"_qs))
                throw EDatabaseError(u"Nombre no permitido"_qs);
        };
        m_edit->setFocus();
        m_edit->selectAll();
        QTest::keyClicks(m_edit, u"NOPE"_qs);
        m_window->findChild<QLineEdit *>(u"other"_qs)->setFocus();
        QCOMPARE(m_edit->text(), u"NOPE"_qs);
        // A value list's pick writes the field directly.
        m_b->FieldByName(u"NOM"_qs)->SetAsString(u"Elegido"_qs);
        // A value written to the field replaces the text in the box, including one that was
        // refused earlier.
        QCOMPARE(m_edit->text(), u"Elegido"_qs);
        // Leaving the box again writes nothing back over the pick.
        m_messages.clear();
        // Entering and leaving without typing must not hand NOPE over again; that would raise the
        // refusal a second time and lose the pick.
        m_edit->setFocus();
        m_window->findChild<QLineEdit *>(u"other"_qs)->setFocus();
        QVERIFY(m_messages.isEmpty());
        m_b->Post();
        QCOMPARE(m_b->FieldByName(u"NOM"_qs)->AsString(), u"Elegido"_qs);
    }

    void aLongTextIsReadFromItsStart()
    {
        m_b->Edit();
        m_b->FieldByName(u"NOM"_qs)->SetAsString(u"<b>AAAAAAAAAAAAZ</b>"_qs);
        m_b->Post();
        m_edit->setEnabled(false);
        // Narrower than the text, so only part of it fits. With the caret at 0 the visible part is
        // the beginning.
        m_edit->setFixedWidth(60);
        QApplication::processEvents();
        QCOMPARE(m_edit->cursorPosition(), 0);
        // The whole text, as written, in the tooltip of a box that cannot be typed into.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), m_edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_edit, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tags must appear as characters. Comparing with PlainToolTip's result checks that the
        // text was not passed on as markup.
        QCOMPARE(QToolTip::text(), PlainToolTip(u"<b>AAAAAAAAAAAAZ</b>"_qs));
        // Tooltips are shared by the whole application, so this one is hidden before the next
        // test.
        QToolTip::hideText();
        m_edit->setEnabled(true);
    }

    void editOfADateShowsTheShortFormat()
    {
        // The same box is bound to another field of the open dataset and shows that field's value
        // at once: row 1 is dated 1 January 2024.
        m_edit->SetDataField(u"FEC"_qs);
        QCOMPARE(m_edit->text(), u"01/01/2024"_qs);
        m_edit->setFocus();
        m_edit->selectAll();
        QTest::keyClicks(m_edit, u"15/02/2024"_qs);
        m_b->Post();
        QCOMPARE(m_b->FieldByName(u"FEC"_qs)->AsDateTime(), QDateTime(QDate(2024, 2, 15), QTime(0, 0)));
    }

    void editBoundByNameFindsItsSource()
    {
        m_srcB->setObjectName(u"DtsB"_qs);
        auto *late = new TZDBEdit(m_window.get());
        // The source is given by object name and looked up among the window's objects, which is
        // why the box is created as a child of that window.
        late->setProperty("DataSource", u"DtsB"_qs);
        late->setProperty("DataField", u"COD"_qs);
        QCOMPARE(late->text(), u"1"_qs);
        QCOMPARE(late->DataSource(), m_srcB);
    }

    // ---------------------------------------------------------------- QBE

    void criteriaBecomeBoundConditions_data()
    {
        // Rows hold one criterion and the text that Describe gives for the resulting tree. That
        // text is only a readable form for comparing; values are literals inside the tree.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("tree");
        // The leading blank is dropped and the text becomes a number, hence no quotes in the
        // result.
        QTest::newRow("number") << u"COD"_qs << int(qoGreaterEqual) << u" 7"_qs << false << u"(COD >= 7)"_qs;
        // The whole text is one literal. The doubled quotes belong to the description, so nothing
        // after the first quote ends the value.
        QTest::newRow("quotes and keywords stay one value")
            << u"NOM"_qs << int(qoEqual) << u"O'Brien'; DROP TABLE T; --"_qs << false
            << u"(NOM = 'O''Brien''; DROP TABLE T; --')"_qs;
        QTest::newRow("upper case") << u"NOM"_qs << int(qoNotEqual) << u"abc"_qs << true << u"(NOM <> 'ABC')"_qs;
        // Percent, underscore and backslash each get a backslash so that they match themselves:
        // 50%_a\b becomes 50\%\_a\\b, and only the outer percent signs remain wildcards.
        QTest::newRow("contains escapes wildcards")
            << u"NOM"_qs << int(qoContains) << u"50%_a\\b"_qs << false << u"(NOM LIKE '%50\\%\\_a\\\\b%')"_qs;
        QTest::newRow("starts with") << u"NOM"_qs << int(qoStartsWith) << u"Nom"_qs << false << u"(NOM LIKE 'Nom%')"_qs;
        QTest::newRow("date in the short format")
            << u"FEC"_qs << int(qoLess) << u"31/01/2024"_qs << false << u"(FEC < #2024-01-31T00:00:00#)"_qs;
        QTest::newRow("empty") << u"FEC"_qs << int(qoIsNull) << QString() << false << u"(FEC IS NULL)"_qs;
        // There is no separate operator for this in the tree: it is the null test wrapped in NOT.
        QTest::newRow("not empty") << u"FEC"_qs << int(qoIsNotNull) << QString() << false << u"NOT (FEC IS NULL)"_qs;
    }
    void criteriaBecomeBoundConditions()
    {
        QFETCH(QString, field);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(bool, upper);
        QFETCH(QString, tree);
        // The operator travels through the data row as an int and is cast back here. The dataset
        // supplies the field types that decide how the text is converted.
        const SExpr e = TZSDBQbe::BuildCondition(m_a.get(), {{field, TQbeOperator(op), value}}, upper);
        QCOMPARE(ProviderConditions::Describe(e), tree);
    }

    void criteriaThatDoNotFitTheirFieldAreRefused()
    {
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 TZSDBQbe::BuildCondition(m_a.get(), {{u"COD"_qs, qoEqual, u"uno"_qs}}, false));
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 TZSDBQbe::BuildCondition(m_a.get(), {{u"FEC"_qs, qoEqual, u"ayer"_qs}}, false));
        // The value 1 would fit the integer field; it is the text search on a number that is
        // refused.
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 TZSDBQbe::BuildCondition(m_a.get(), {{u"COD"_qs, qoContains, u"1"_qs}}, false));
    }

    // What the server could not answer, or would need unbounded work for, is
    // refused in the builder with the conversion error.
    void criteriaOutsideTheBoundsAreRefused_data()
    {
        QTest::addColumn<QList<TQbeCriterion>>("criteria");
        QTest::addColumn<QString>("saying");  // empty: accepted
        const auto many = [](qsizetype n) { return QList<TQbeCriterion>(n, {u"COD"_qs, qoEqual, u"1"_qs}); };
        QTest::newRow("calculated field") << QList<TQbeCriterion>{{u"CALC"_qs, qoEqual, u"x"_qs}} << u"calculated"_qs;
        // A calculated field is refused even when there is no value to convert.
        QTest::newRow("calculated field, empty test")
            << QList<TQbeCriterion>{{u"CALC"_qs, qoIsNull, QString()}} << u"calculated"_qs;
        // The limit is inclusive: 1,000 criteria are built and one more is refused. The same holds
        // for the length of a value below.
        QTest::newRow("1,000 criteria") << many(1000) << QString();
        QTest::newRow("1,001 criteria") << many(1001) << u"More than 1000 criteria"_qs;
        // Far longer than NOM's size of 20 and still accepted, so the limit on a searched text
        // does not depend on the field's size.
        QTest::newRow("value of 32,768 characters")
            << QList<TQbeCriterion>{{u"NOM"_qs, qoContains, QString(32768, u'x')}} << QString();
        QTest::newRow("value of 32,769 characters")
            << QList<TQbeCriterion>{{u"NOM"_qs, qoContains, QString(32769, u'x')}} << u"longer than 32768"_qs;
        QTest::newRow("value of 1 MB") << QList<TQbeCriterion>{{u"NOM"_qs, qoEqual, QString(1 << 20, u'x')}}
                                       << u"longer than 32768"_qs;
    }
    void criteriaOutsideTheBoundsAreRefused()
    {
        QFETCH(QList<TQbeCriterion>, criteria);
        QFETCH(QString, saying);
        // A separate dataset, so the calculated field does not reach the other tests. It is never
        // opened: building a condition needs only the field definitions.
        auto ds = dataset(u"QryC"_qs, u"DtsPA"_qs);
        ds->AddField(u"QryCCALC"_qs, {u"CALC"_qs, ftString, 20, false, u"Calculado"_qs, fkCalculated});
        try {
            const SExpr e = TZSDBQbe::BuildCondition(ds.get(), criteria, false);
            // Getting here means the criteria were accepted, which is right only for rows without
            // an expected message. The description is cut to 80 characters because it may be huge.
            QVERIFY2(saying.isEmpty(), qPrintable(ProviderConditions::Describe(e).left(80)));
            QVERIFY(!e.isNone());
        } catch (const EConvertError &err) {
            QVERIFY2(!saying.isEmpty(), qPrintable(err.Message()));
            QVERIFY2(err.Message().contains(saying), qPrintable(err.Message()));
        }
    }

    // Applied criteria join the other parts of the provider condition; the
    // command text is never touched, and clearing restores the rest.
    void applyingJoinsTheOtherConditions()
    {
        // A condition held under its own name. Applying and clearing the criteria must both leave
        // it in force.
        ProviderConditions::Set(m_a.get(), u"empresa"_qs,
                                SExpr::compare(u"="_qs, SExpr::column(u"COD_EMPR"_qs), SExpr::literal(7)));
        TZSDBQbe qbe;
        qbe.SetDataset(m_a.get());
        // Given in lower case although the field is FEC, so exclusion ignores case and only COD
        // and NOM are offered.
        qbe.SetExcluirCampos({u"fec"_qs});
        QStringList offered;
        for (const SField *f : qbe.CriteriaFields())
            offered << f->FieldName();
        QCOMPARE(offered, QStringList({u"COD"_qs, u"NOM"_qs}));

        qbe.SetCriteria({{u"NOM"_qs, qoEqual, u"x"_qs}, {u"COD"_qs, qoLess, u"3"_qs}});
        // Emptied so that the count below covers the reopening done by Aplicar alone.
        m_state.opens.clear();
        qbe.Aplicar();
        QCOMPARE(m_state.opens.size(), 1);
        QCOMPARE(m_state.opens[0].commandText, u"select * from t"_qs);
        // The criteria are first joined with each other and then with the company's part, so
        // clearing them can drop one whole branch of the tree.
        QCOMPARE(ProviderConditions::Describe(m_state.opens[0].where),
                 u"((COD_EMPR = 7) AND ((NOM = 'x') AND (COD < 3)))"_qs);
        QVERIFY(qbe.Activo());
        qbe.Limpiar();
        QCOMPARE(ProviderConditions::Describe(m_state.opens.last().where), u"(COD_EMPR = 7)"_qs);
        QVERIFY(!qbe.Activo());
        // A closed list stays closed: its owner knows why.
        m_a->Close();
        m_state.opens.clear();
        qbe.SetCriteria({{u"COD"_qs, qoEqual, u"1"_qs}});
        qbe.Aplicar();
        QVERIFY(!m_a->Active());
        QVERIFY(m_state.opens.isEmpty());
    }

    void clickRunsTheCriteriaDialog()
    {
        TZSDBQbe qbe(m_window.get());
        qbe.SetDataset(m_a.get());
        // Runs in place of showing the dialog: it fills in the box named after the field, accepts,
        // and returns the result the caller would have received.
        Dialogs::SetDialogHandler([](QDialog *d) {
            d->findChild<QLineEdit *>(u"edtVal_NOM"_qs)->setText(u"Nombre 2"_qs);
            d->accept();
            return d->result();
        });
        qbe.click();
        Dialogs::SetDialogHandler({});
        QCOMPARE(ProviderConditions::Describe(m_state.opens.last().where), u"(NOM = 'Nombre 2')"_qs);
        QCOMPARE(qbe.Criteria().size(), 1);
        // A value its field cannot take keeps the dialog open with a message.
        bool stayedOpen = false;
        Dialogs::SetDialogHandler([&](QDialog *d) {
            d->findChild<QLineEdit *>(u"edtVal_COD"_qs)->setText(u"uno"_qs);
            d->accept();
            // A refused accept leaves the result different from Accepted, which is how the handler
            // sees that the dialog would have stayed open. The reject then ends it so that click()
            // can return.
            stayedOpen = d->result() != QDialog::Accepted;
            d->reject();
            return d->result();
        });
        qbe.click();
        Dialogs::SetDialogHandler({});
        QVERIFY(stayedOpen);
        QCOMPARE(m_messages.size(), 1);
        // The rejected dialog caused no new opening with other criteria; the last condition sent
        // is still the one from the first click.
        QCOMPARE(ProviderConditions::Describe(m_state.opens.last().where), u"(NOM = 'Nombre 2')"_qs);
    }

    // --------------------------------------------- help information, notes

    void labelsLinkToTheirEntriesAndShowTheKeys()
    {
        // No data source is handed to the help object below, yet the keys it shows come from the
        // current row of m_b, which this source carries.
        m_srcB->setObjectName(u"dtsFrm"_qs);
        // Stack objects with a parent: they are destroyed at the end of the test and leave the
        // window's child list, so the window does not delete them again.
        QLabel contract(u"Nro. Contrato"_qs, m_window.get()), reason(u"Motivo Retiro"_qs, m_window.get()),
            person(u"Identificación"_qs, m_window.get());
        TZInfoAyuda info(m_window.get());
        // Labels and programs pair up by position, and the number is the last index of the label
        // list: 2 for three labels, 0 for one. The third label has no program and stays without a
        // link.
        info.AsignarEventosMouseDown({&contract, &reason, &person}, 2,
                                     {u"C:\\ZNmContr.exe"_qs, u"C:\\Archivos de programa\\ZNmMdeja.exe"_qs});
        QCOMPARE(info.ProgramaDe(&contract), u"C:\\ZNmContr.exe"_qs);
        QCOMPARE(info.ProgramaDe(&reason), u"C:\\Archivos de programa\\ZNmMdeja.exe"_qs);
        QCOMPARE(info.ProgramaDe(&person), QString());  // no entry for it
        info.CrearLlavesInformacion(u"cod;nom"_qs, u"COD;NOM"_qs, &contract);
        // The row changes after the keys were set up, so the values must be read at the click: COD
        // 2, not 1.
        m_b->Next();
        QTest::mouseClick(&contract, Qt::LeftButton);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(u"ZNmContr.exe"_qs), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].contains(u"COD: 2"_qs) && m_messages[0].contains(u"NOM: Nombre 2"_qs),
                 qPrintable(m_messages[0]));
        // A new assignment replaces the old links.
        info.AsignarEventosMouseDown({&person}, 0, {u"P"_qs});
        QCOMPARE(info.ProgramaDe(&contract), QString());
        // The label lost its link in the new assignment, so the click adds no message and the
        // count stays at 1.
        QTest::mouseClick(&contract, Qt::LeftButton);
        QCOMPARE(m_messages.size(), 1);
    }

    // A program path is the server's text: its tooltip shows it as written,
    // markup included, and a very long one cut.
    void programTooltipShowsThePathAsWritten_data()
    {
        QTest::addColumn<QString>("path");
        // Read as markup this would be an image and its text would vanish, so the plain text
        // compared below would not match.
        QTest::newRow("image") << uR"(<img src="/tmp/cnm-x.png">)"_qs;
        QTest::newRow("entity and tags") << u"C:\\a&amp;b<b>\\ZNm.exe"_qs;
        QTest::newRow("line break") << u"C:\\uno\ndos.exe"_qs;
        QTest::newRow("100,000 characters") << QString(100000, u'<');
    }
    void programTooltipShowsThePathAsWritten()
    {
        QFETCH(QString, path);
        QLabel label(u"Nro. Contrato"_qs, m_window.get());
        TZInfoAyuda info(m_window.get());
        info.AsignarEventosMouseDown({&label}, 0, {path});
        // Parsing the tooltip as rich text and reading back the plain text gives what the user
        // would see, whatever escaping was used.
        QTextDocument shown;
        shown.setHtml(label.toolTip());
        const QString expected = u"Programa relacionado: "_qs + path;
        // The prefix counts towards the 2,000 characters. A longer text keeps its first 2,000 and
        // gains one ellipsis character, as the 100,000-character row does.
        if (expected.size() <= 2000)
            QCOMPARE(shown.toPlainText(), expected);
        else
            QCOMPARE(shown.toPlainText(), expected.left(2000) + QChar(0x2026));
        // Only the tooltip is cut; the path kept for starting the program stays whole.
        QCOMPARE(info.ProgramaDe(&label), path);
    }

    void notesTellWhichRecordTheyBelongTo()
    {
        // While parented, m_b belongs to both the window and its unique_ptr. The parent is taken
        // away again after the click, because otherwise cleanup() would delete the dataset twice.
        m_b->setParent(m_window.get());  // found by name, as a form finds it
        TZNotas notes(m_window.get());
        notes.setProperty("DataSet", u"QryB"_qs);
        notes.SetTituloForma(u"Proyección Definitiva"_qs);
        notes.SetForma(u"FrmNmPrdef"_qs);
        // The field is named in lower case and found all the same. The message shows its label,
        // Código, with the value from the last row, 3.
        notes.SetCampo(u"cod"_qs);
        m_b->Last();
        notes.click();
        m_b->setParent(nullptr);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].contains(u"Proyección Definitiva (FrmNmPrdef)"_qs), qPrintable(m_messages[0]));
        QVERIFY2(m_messages[0].contains(u"Código = 3"_qs), qPrintable(m_messages[0]));
    }
};

// Widgets need a full QApplication, which this macro creates before the test object runs.
QTEST_MAIN(TstWidgetsControls)
#include "tst_widgets_controls.moc"
