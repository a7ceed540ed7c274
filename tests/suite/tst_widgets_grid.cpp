// The data grid over a client dataset: rows read on demand, the current row
// shared both ways, typing, posting, refusals, pick lists and edit buttons,
// and failing calculations that never escape a model call.
#include "widgets_fakeserver.h"

#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dialogs.h"
#include "widgets/tzibraldbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Each test runs real key events against a grid bound to a client dataset that reads from an
// in-memory fake server. The server state and the connection last for the whole run, while init
// builds a fresh dataset, window and grid for each test and cleanup takes them down. Tests then
// look at four places: the grid's model, the dataset's state and fields, the changes that arrived
// at the server, and the dialog texts caught in m_messages. Dialogs and commits can be queued, so
// posted events must be sent before their effects are checked.
constexpr int kRows = 25;
// Codes start at 1 and rows at 0, so code 13 sits in row 12 and the next failing code, 14, in row
// 13.
constexpr int kFailingCode = 13;

// The column order here fixes the positions seen in recorded changes: NOM is values[1]. Codes run
// from 1 to kRows, so row 0 holds code 1 and "Nombre 1". Every TIP is F, which the pick list test
// relies on.
FakeTable listTable()
{
    FakeTable t;
    t.columns = {{u"COD"_qs, ftInteger, 0}, {u"NOM"_qs, ftString, 20}, {u"TIP"_qs, ftFixedChar, 1}};
    for (int i = 1; i <= kRows; ++i)
        t.rows.append({i, u"Nombre %1"_qs.arg(i), u"F"_qs});
    return t;
}

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one;
// initTestCase runs once at the start. The helpers above the slots section stay outside it so that
// they are not run as tests.
class TstWidgetsGrid : public QObject
{
    Q_OBJECT

    FakeState m_state;
    SDCOMConnection m_conn;
    std::unique_ptr<SClientDataSet> m_ds;
    std::unique_ptr<QWidget> m_window;
    TDataSource *m_src = nullptr;
    TZibralDBgrid *m_grid = nullptr;
    // Texts of the dialogs raised since init, in order. Comparing the whole list also proves that
    // nothing was reported twice.
    QStringList m_messages;
    int m_afterScroll = 0;

    // Needs a selected, editable column and a text that is not empty. For "Nuevo" the grid gets N
    // and the editor it opens gets "uevo"; the field later holds just "Nuevo", so the first key
    // replaces the old value instead of adding to it.
    void type(const QString &text)
    {
        // The first key opens the editor; the rest goes to it.
        QTest::keyClick(m_grid, text.at(0).toLatin1());
        QLineEdit *editor = openEditor();
        QVERIFY(editor);
        QTest::keyClicks(editor, text.mid(1));
    }
    // Closed editors linger until deleted later; the open one is visible.
    QLineEdit *openEditor() const
    {
        for (QLineEdit *e : m_grid->viewport()->findChildren<QLineEdit *>()) {
            if (e->isVisible())
                return e;
        }
        return nullptr;
    }
    // Enter commits through a queued call, as in the running program.
    static void enter(QWidget *editor, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(editor, Qt::Key_Return, mods);
        QCoreApplication::sendPostedEvents();
    }
    int currentRow() const { return m_grid->currentIndex().row(); }

private slots:
    void initTestCase() { ConnectFake(m_conn, m_state); }

    void init()
    {
        // The table is registered anew for each test, so rows changed by one test cannot reach the
        // next.
        m_state.providers[u"DTSPLISTA"_qs] = listTable();
        m_state.changes.clear();
        m_state.refuseNextApply.clear();
        m_messages.clear();
        m_afterScroll = 0;
        // Every dialog is answered with yes and its text kept, so a test can check what would have
        // been shown.
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            m_messages.append(m.text);
            return Dialogs::mrYes;
        });

        m_ds = std::make_unique<SClientDataSet>(u"QryLista"_qs);
        m_ds->SetRemoteServer(&m_conn);
        m_ds->SetProviderName(u"DtsPLista"_qs);
        m_ds->SetSMainTable(u"LISTA"_qs);
        m_ds->SetCommandText(u"select * from lista"_qs);
        // With 25 rows, packets of 10 arrive as 10, 10 and 5. The row counts 10, 20 and 25 in the
        // tests come from this.
        m_ds->SetPacketRecords(10);
        m_ds->AddField(u"QryListaCOD"_qs, {u"COD"_qs, ftInteger, 0, false, u"Código"_qs});
        m_ds->AddField(u"QryListaNOM"_qs, {u"NOM"_qs, ftString, 20, false, u"Nombre"_qs});
        m_ds->AddField(u"QryListaTIP"_qs, {u"TIP"_qs, ftFixedChar, 1, false, u"Tipo"_qs});
        // The one calculated field. It is added last, so it is column 3 until a test sets its own
        // column texts.
        m_ds->AddField(u"QryListaDtfNombre"_qs,
                       {u"DtfNombre"_qs, ftString, 30, false, u"Nombre largo"_qs, fkCalculated});
        m_ds->OnCalcFields = [](SClientDataSet *ds) {
            // Two rows fail, so one report per reset is the grid's doing.
            if (const int code = ds->FieldByName(u"COD"_qs)->AsInteger();
                code == kFailingCode || code == kFailingCode + 1)
                throw EDatabaseError(u"Concepto No existe"_qs);
            ds->FieldByName(u"DtfNombre"_qs)->SetAsString(ds->FieldByName(u"NOM"_qs)->AsString() + u"!"_qs);
        };
        // Counts moves of the current row, so a test can tell one move from two, or from none.
        m_ds->AfterScroll = [this](SClientDataSet *) { ++m_afterScroll; };

        m_window = std::make_unique<QWidget>();
        // The window owns the layout, the data source and the grid through Qt parenting, so m_src
        // and m_grid are valid only while m_window lives.
        auto *layout = new QVBoxLayout(m_window.get());
        m_src = new TDataSource(m_window.get());
        // The name must be set before the grid's DataSource property, which refers to the source
        // by this text.
        m_src->setObjectName(u"DtsLista"_qs);
        m_src->SetDataSet(m_ds.get());
        m_grid = new TZibralDBgrid(m_window.get());
        // Bound by name, as a Designer form binds it.
        m_grid->setProperty("DataSource", u"DtsLista"_qs);
        layout->addWidget(m_grid);
        m_window->resize(600, 400);
        m_window->show();
        // Keyboard focus needs an active window, so the test waits for activation before the grid
        // is given the focus.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_grid->setFocus();
        // Opened only once the grid is bound and shown, so the grid has to pick up the rows from
        // the opening itself.
        m_ds->Open();
        // Moves made by opening do not count; tests start from zero.
        m_afterScroll = 0;
    }

    void cleanup()
    {
        // The window goes first, because the grid and the data source in it still refer to the
        // dataset. The answerer is dropped last, as it captures this object and may be needed
        // while the others are torn down.
        m_window.reset();
        m_ds.reset();
        Dialogs::SetAnswerer({});
    }

    void rowsAreReadOnDemand()
    {
        auto *model = m_grid->Model();
        QCOMPARE(model->rowCount(), 10);
        QVERIFY(model->canFetchMore({}));
        model->fetchMore({});
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(model->rowCount(), m_ds->FetchedCount());
        model->fetchMore({});
        // The last packet brings only 5 rows, and with that there is nothing more to fetch.
        QCOMPARE(model->rowCount(), kRows);
        QVERIFY(!model->canFetchMore({}));
        // A move past what was read reads on, and the grid has the rows.
        m_ds->Close();
        m_ds->Open();
        // Row 15 lies in the second packet, so two packets are read and the third is left: 20
        // rows, not 25.
        m_ds->MoveTo(15);
        QCOMPARE(model->rowCount(), 20);
        QCOMPARE(currentRow(), 15);
    }

    // A dataset the grid showed before is no longer its business: its end
    // leaves the rows of the one shown now alone.
    void formerDataSetsEndChangesNothing()
    {
        auto *model = m_grid->Model();
        auto former = std::make_unique<SClientDataSet>(u"QryOtra"_qs);
        model->SetDataSet(former.get());
        model->SetDataSet(m_ds.get());
        QCOMPARE(model->rowCount(), 10);
        // The spy is set up after both switches, so the resets they cause are not counted and only
        // the former dataset's end could raise one.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        former.reset();
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model->rowCount(), 10);
    }

    void titlesAndColumnsComeFromTheFields()
    {
        auto *model = m_grid->Model();
        // Without column texts there is one column per field, in the order the fields were added.
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"Código"_qs);
        QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), u"Nombre largo"_qs);
        // Each text starts with a field name, followed by options after semicolons. The order of
        // the texts becomes the order of the columns, so NOM moves to 0 and COD to 1. A hidden
        // column still counts and keeps its number.
        m_grid->SetColumnTexts({u"NOM;width=120"_qs, u"COD;readonly;color=silver"_qs, u"TIP;hidden"_qs,
                                u"DtfNombre;title=Otro título"_qs});
        QCOMPARE(model->columnCount(), 4);
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"Nombre"_qs);
        QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), u"Otro título"_qs);
        QVERIFY(m_grid->isColumnHidden(2));
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
        QVERIFY(!(model->flags(model->index(0, 3)) & Qt::ItemIsEditable));  // calculated
        QCOMPARE(model->data(model->index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(u"silver"_qs));
        // Lookup by field name ignores case and gives -1 for an unknown name.
        QCOMPARE(NumeroColumna(m_grid, u"tip"_qs), 2);
        QCOMPARE(NumeroColumna(m_grid, u"NADA"_qs), -1);
        m_grid->SetSelectedIndex(NumeroColumna(m_grid, u"COD"_qs));
        QCOMPARE(m_grid->SelectedIndex(), 1);
        QCOMPARE(m_grid->SelectedField()->FieldName(), u"COD"_qs);
    }

    void currentRowIsSharedBothWays()
    {
        QCOMPARE(currentRow(), 0);
        m_ds->Next();
        m_ds->Next();
        QCOMPARE(currentRow(), 2);
        // The two Next calls have already counted, so the check below compares against this value
        // rather than zero.
        const int scrolls = m_afterScroll;
        m_grid->setCurrentIndex(m_grid->Model()->index(7, 1));
        QCOMPARE(m_ds->CurrentIndex(), 7);
        // A jump from row 2 to row 7 is one move, not five.
        QCOMPARE(m_afterScroll, scrolls + 1);
        // Another column of the same row is no move.
        m_grid->setCurrentIndex(m_grid->Model()->index(7, 2));
        QCOMPARE(m_afterScroll, scrolls + 1);
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_ds->CurrentIndex(), 8);
        // Closing leaves the grid with no rows and no current cell, rather than a stale index.
        m_ds->Close();
        QVERIFY(!m_grid->currentIndex().isValid());
        QCOMPARE(m_grid->Model()->rowCount(), 0);
    }

    void typingEditsAndLeavingTheRowPosts()
    {
        m_grid->SetSelectedIndex(1);  // NOM
        type(u"Nuevo"_qs);
        QCOMPARE(m_ds->State(), dsEdit);
        enter(openEditor());
        QCOMPARE(m_ds->FieldByName(u"NOM"_qs)->AsString(), u"Nuevo"_qs);
        // Enter only puts the text in the field. The record stays in editing and the server hears
        // nothing until the row is left.
        QCOMPARE(m_ds->State(), dsEdit);
        QVERIFY(m_state.changes.isEmpty());
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_ds->State(), dsBrowse);
        QCOMPARE(m_ds->CurrentIndex(), 1);
        // Leaving the row sends exactly one update and then moves on to row 1.
        QCOMPARE(m_state.changes.size(), 1);
        QCOMPARE(m_state.changes[0].kind, SChange::Update);
        QCOMPARE(m_state.changes[0].values[1].toString(), u"Nuevo"_qs);
        QVERIFY(m_messages.isEmpty());
    }

    // A post asked for by someone else (the navigator) takes the text of
    // the open editor first.
    void aPostTakesTheOpenEditorsText()
    {
        m_grid->SetSelectedIndex(1);
        type(u"Sin Enter"_qs);
        // No Enter was pressed, so at this point the text exists only in the editor; the post has
        // to collect it before it sends the row.
        m_ds->Post();
        QCOMPARE(m_ds->State(), dsBrowse);
        QCOMPARE(m_state.changes.size(), 1);
        QCOMPARE(m_state.changes[0].values[1].toString(), u"Sin Enter"_qs);
        QVERIFY(!openEditor());
    }

    void refusedValueKeepsTheStoredValueAndTheTypedText()
    {
        // Throwing here refuses the value before it is stored, so the field still reads "Nombre 1"
        // afterwards.
        m_ds->FieldByName(u"NOM"_qs)->OnValidate = [](SField *f) {
            if (f->AsString() == u"MALO"_qs)
                throw EDatabaseError(u"Nombre no permitido"_qs);
        };
        m_grid->SetSelectedIndex(1);
        type(u"MALO"_qs);
        enter(openEditor());
        // The dialog adds the closing period that the exception text lacks. A text that already
        // ends in one, as in the refused post below, does not get a second.
        QCOMPARE(m_messages, QStringList{u"Nombre no permitido."_qs});
        QCOMPARE(m_ds->FieldByName(u"NOM"_qs)->AsString(), u"Nombre 1"_qs);
        QVERIFY(openEditor());
        QCOMPARE(openEditor()->text(), u"MALO"_qs);
        // Leaving the row does not get past the refusal either.
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_ds->CurrentIndex(), 0);
        QCOMPARE(currentRow(), 0);
        QCOMPARE(openEditor()->text(), u"MALO"_qs);
        QVERIFY(m_state.changes.isEmpty());
        // Corrected, it goes in.
        openEditor()->setText(u"BUENO"_qs);
        enter(openEditor());
        QCOMPARE(m_ds->FieldByName(u"NOM"_qs)->AsString(), u"BUENO"_qs);
    }

    void refusedPostKeepsTheRowInEditing()
    {
        // Here the value itself is accepted and the record is refused. The field therefore keeps
        // "Cambio", and the grid must return from row 4 to row 0, where the dataset stayed.
        m_ds->BeforePost = [](SClientDataSet *) {
            throw EDatabaseError(u"Debe Grabar Primero el Registro Cabecera."_qs);
        };
        m_grid->SetSelectedIndex(1);
        type(u"Cambio"_qs);
        enter(openEditor());
        m_grid->setCurrentIndex(m_grid->Model()->index(4, 1));
        QCOMPARE(m_messages, QStringList{u"Debe Grabar Primero el Registro Cabecera."_qs});
        QCOMPARE(m_ds->State(), dsEdit);
        QCOMPARE(m_ds->CurrentIndex(), 0);
        QCOMPARE(currentRow(), 0);
        QCOMPARE(m_ds->FieldByName(u"NOM"_qs)->AsString(), u"Cambio"_qs);
    }

    void escapeCancels()
    {
        m_grid->SetSelectedIndex(1);
        type(u"Otro"_qs);
        // Escape has two stages. In the editor it throws away the typed text; on the grid, after
        // Enter has stored a value, it cancels the record and brings back "Nombre 1".
        QTest::keyClick(openEditor(), Qt::Key_Escape);
        // Nothing reached the field: the row leaves the editing at once.
        QVERIFY(!openEditor());
        QCOMPARE(m_ds->State(), dsBrowse);
        type(u"Otro"_qs);
        enter(openEditor());
        QCOMPARE(m_ds->State(), dsEdit);
        QTest::keyClick(m_grid, Qt::Key_Escape);
        QCOMPARE(m_ds->State(), dsBrowse);
        QCOMPARE(m_ds->FieldByName(u"NOM"_qs)->AsString(), u"Nombre 1"_qs);
        QVERIFY(m_state.changes.isEmpty());
    }

    void downOnTheLastRowAppends()
    {
        // Going to the last row reads all the packets, so the current row is 24 of 25. Down then
        // adds row 25 as an insert that exists only on the client.
        m_ds->Last();
        QCOMPARE(currentRow(), kRows - 1);
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_ds->State(), dsInsert);
        QCOMPARE(m_grid->Model()->rowCount(), kRows + 1);
        QCOMPARE(currentRow(), kRows);
        // An untouched new row is not followed by another, and leaving it drops it.
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_grid->Model()->rowCount(), kRows + 1);
        QTest::keyClick(m_grid, Qt::Key_Up);
        QCOMPARE(m_ds->State(), dsBrowse);
        QCOMPARE(m_grid->Model()->rowCount(), kRows);
        QCOMPARE(currentRow(), kRows - 1);
        QVERIFY(m_state.changes.isEmpty());
    }

    void pickListOffersItsWordsAndStoresWhatTheFieldKeeps()
    {
        // The field holds one character, so the words are matched to it by their first letter: F
        // shows as Fija, and choosing Variable stores V.
        m_grid->SetColumnTexts({u"COD"_qs, u"NOM"_qs, u"TIP;pick=Fija|Variable"_qs});
        m_grid->SetSelectedIndex(2);
        QCOMPARE(m_grid->Model()->data(m_grid->Model()->index(0, 2), Qt::DisplayRole).toString(), u"Fija"_qs);
        QTest::keyClick(m_grid, Qt::Key_F2);
        auto *combo = m_grid->viewport()->findChild<QComboBox *>();
        QVERIFY(combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, QStringList({u"Fija"_qs, u"Variable"_qs}));
        QCOMPARE(combo->currentText(), u"Fija"_qs);
        combo->setCurrentIndex(1);
        enter(combo);
        QCOMPARE(m_ds->FieldByName(u"TIP"_qs)->AsString(), u"V"_qs);
        QCOMPARE(m_grid->Model()->data(m_grid->Model()->index(0, 2), Qt::DisplayRole).toString(), u"Variable"_qs);
    }

    void readOnlyColumnOpensNoEditor()
    {
        m_grid->SetColumnTexts({u"COD;readonly"_qs, u"NOM"_qs});
        m_grid->SetSelectedIndex(0);
        // F2 and typing are separate ways into an editor, and a read-only column must refuse both
        // without putting the dataset into editing.
        QTest::keyClick(m_grid, Qt::Key_F2);
        QTest::keyClick(m_grid, 'x');
        QVERIFY(!openEditor());
        QCOMPARE(m_ds->State(), dsBrowse);
    }

    void ellipsisColumnRaisesEditButtonClick()
    {
        m_grid->SetColumnTexts({u"COD"_qs, u"NOM;ellipsis"_qs});
        QSignalSpy clicks(m_grid, &TZibralDBgrid::editButtonClick);
        m_grid->SetSelectedIndex(0);
        // Column 0 has no ellipsis option, so the same key that raises the signal on NOM does
        // nothing here.
        QTest::keyClick(m_grid, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(clicks.count(), 0);
        m_grid->SetSelectedIndex(1);
        QTest::keyClick(m_grid, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(clicks.count(), 1);
        // From inside the editor the typed text reaches the field first,
        // so the handler sees it.
        QString seen;
        connect(m_grid, &TZibralDBgrid::editButtonClick, this,
                [&] { seen = m_ds->FieldByName(u"NOM"_qs)->AsString(); });
        type(u"Busca"_qs);
        // Uses the keypad Enter where the presses above use Return, so both keys are covered.
        QTest::keyClick(openEditor(), Qt::Key_Enter, Qt::ControlModifier);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(seen, u"Busca"_qs);
    }

    void failingCalculationIsReportedOnceAndShowsEmpty()
    {
        auto *model = m_grid->Model();
        // The first packet ends at row 9. Both failing rows, 12 and 13, arrive with the second.
        model->fetchMore({});  // row 12 holds the failing code
        const QModelIndex bad = model->index(kFailingCode - 1, 3);
        QVariant value;
        for (int i = 0; i < 3; ++i)
            value = model->data(bad, Qt::DisplayRole);  // must not throw
        // A second failing row, asked for before any report is delivered, must not add a report of
        // its own.
        model->data(model->index(kFailingCode, 3), Qt::DisplayRole);
        QCOMPARE(value.toString(), QString());
        QCOMPARE(model->data(model->index(0, 3), Qt::DisplayRole).toString(), u"Nombre 1!"_qs);
        m_grid->scrollTo(bad);
        m_grid->viewport()->repaint();
        // The report is queued, since a dialog opened while the model is being read or painted
        // would re-enter the grid. It shows up only once posted events are sent.
        QVERIFY(m_messages.isEmpty());  // never from inside the call
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_messages, QStringList{u"Concepto No existe."_qs});
        // Painting asks for the failing cells again, yet the count stays at 1 until the rows are
        // read anew.
        m_grid->viewport()->repaint();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_messages.size(), 1);
        // A fresh read of the list may report it again, once.
        m_ds->Close();
        m_ds->Open();
        model->fetchMore({});
        model->data(bad, Qt::DisplayRole);
        model->data(model->index(kFailingCode, 3), Qt::DisplayRole);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_messages.size(), 2);
    }
};

// Builds the QApplication that widgets need and runs the test class. The moc output is included
// below because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TstWidgetsGrid)
#include "tst_widgets_grid.moc"
