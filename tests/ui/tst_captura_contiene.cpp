// The value list's "contiene" search on both engines: the rows whose chosen
// column holds the typed text anywhere, letter case and accents aside, asked
// of the server after the pause that follows the typing (flushed here by
// BuscarContiene, never waited for); and the search from the beginning as it
// was while the option is off.
#include "testsupport.h"

#include "DLLUFORM.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "ui/dialogs.h"
#include "widgets/providerconditions.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzpfield.h"
#include "widgets/tzscmbcodigo.h"
#include "widgets/tzsdbqbe.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

// The order of the columns is the order of the column box: index 0 is COD_TERC, a number, and
// index 1 is NOM_TERC, a text. Changing the SELECT means changing kNames and the literal 0 in
// aNumberColumnKeepsTheSearchFromTheBeginning.
const QStringList kThirdParties = {u"SELECT COD_TERC,NOM_TERC,APE_TERC "_qs, u"FROM GN_TERCE"_qs,
                                   u"WHERE COD_EMPR = 12"_qs};
constexpr int kNames = 1;  // NOM_TERC in the column box

// One row of GN_TERCE. The surname is there for the criteria test: the three Muñoz rows 30, 40 and
// 50 carry A, B and A, so a criterion on APE_TERC can split rows that the name search alone keeps
// together.
struct Party
{
    int code;
    const char16_t *name;  // null: no name
    const char16_t *surname;
};

// Company 12's third parties; company 7 has one VELEZ the list must not show.
const Party kParties[] = {
    {10, u"OSPINA VELEZ", u"A"}, {20, u"VELEZ RESTREPO", u"B"},  {30, u"MUÑOZ", u"A"},
    {40, u"MUNOZ", u"B"},        {50, u"Muñoz Díaz", u"A"},      {60, u"PÉREZ GÓMEZ", u"A"},
    {70, u"100% ALGODON", u"A"}, {80, u"AHORRO_FONDO", u"A"},    {90, u"AHORRO FONDO", u"A"},
    {100, u"O'BRIEN", u"A"},     {110, u"RUTA C:\\DATOS", u"A"}, {120, nullptr, u"A"},
};

// Walks the condition tree, because the "contiene" part may sit below an AND with the criteria. A
// node without arguments that is not a Contains gives false, which ends the recursion.
bool asksContains(const SExpr &e)
{
    return e.kind == SExpr::Contains || std::any_of(e.args.begin(), e.args.end(), asksContains);
}

// The real server, but a list asked with a "contiene" condition fails while
// the flag says so, as an unreachable server would.
class FlakyServer : public IAppServer
{
public:
    // Takes over the inner server but keeps just a pointer to the flag, so that a test can end the
    // failure while the connection still holds this object. The bool must therefore outlive the
    // connection.
    FlakyServer(std::unique_ptr<IAppServer> inner, const bool *failing) : m_inner(std::move(inner)), m_failing(failing)
    {}
    std::unique_ptr<ISCursor> open(const SOpenRequest &r) override
    {
        // Thrown before the inner server is asked. A list without a "contiene" condition still
        // opens, which lets the value list appear with its rows before the search fails.
        if (*m_failing && asksContains(r.where))
            throw EServerError(u"The server cannot be reached"_qs);
        return m_inner->open(r);
    }
    void applyUpdates(const QString &p, const QString &t, const QList<SChange> &c) override
    {
        m_inner->applyUpdates(p, t, c);
    }
    void call(const QString &m, QVariantList &a) override { m_inner->call(m, a); }
    qint64 locate(const SLocateRequest &r) override { return m_inner->locate(r); }

private:
    std::unique_ptr<IAppServer> m_inner;
    const bool *m_failing;
};

// The codes in the order of kParties, compared as a list with what codes() reads, so order matters
// as well as content. A party added to the array has to stand where the value list will show it.
QStringList allCodes()
{
    QStringList r;
    for (const Party &p : kParties)
        r.append(QString::number(p.code));
    return r;
}

}  // namespace

class TstCapturaContiene : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    SDCOMConnection m_conn;
    // One value list serves all the tests, so what a test leaves in it, such as the ticked option,
    // reaches the next one unless init() resets it.
    std::unique_ptr<TCaptura> m_captura;
    QStringList m_messages;  // what the boxes said: an error escaping a handler shows here

    // Shows the value list, runs act on it and cancels.
    void run(const std::function<void(TCaptura *)> &act, int tag = 0, std::function<int(QDialog *)> qbe = {})
    {
        // The handler stays installed after run() returns, until the next run() or cleanup()
        // replaces it, so act and qbe are captured by value. What act itself refers to are locals
        // of the test, used while Ejecutar is running.
        Dialogs::SetDialogHandler([act, qbe](QDialog *d) -> int {
            if (auto *c = qobject_cast<TCaptura *>(d)) {
                c->show();
                act(c);
                c->BitBtn2()->click();
                return c->result();
            }
            // Any dialog other than the value list goes to qbe. Without one it is rejected, so an
            // unexpected dialog cannot hold up the test.
            return qbe ? qbe(d) : int(QDialog::Rejected);
        });
        TZPField b;
        b.setObjectName(u"ZPField1"_qs);
        b.SQL() = kThirdParties;
        b.Variables() = {u"COD_TERC"_qs};
        b.SetTag(tag);
        m_captura->Ejecutar(&b);
    }

    // The codes of the rows the list holds, in its order (which moves the
    // list to its end).
    static QStringList codes(TCaptura *c)
    {
        // Reads the live data set of the list, not a copy. After the loop there is no current row
        // left to ask about, so a test that needs the current code must read it before calling
        // this.
        SClientDataSet *ds = c->CdsTmp();
        QStringList r;
        for (ds->First(); !ds->Eof(); ds->Next())
            r.append(ds->FieldByName(u"COD_TERC"_qs)->AsString());
        return r;
    }

    // Typed key by key; a letter beyond ASCII comes as the text of its key.
    static void type(TCaptura *c, const QString &text)
    {
        // Clearing first makes the typed text the whole content of the box, also when a test types
        // twice in one run. "Muñoz" then arrives as four key clicks and one key event that carries
        // ñ as its text.
        c->edtBusqueda()->clear();
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80)
                QTest::keyClick(c->edtBusqueda(), char(ch.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, c->edtBusqueda(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        for (const Party &p : kParties)
            m_db.insert(u"GN_TERCE"_qs, {{u"COD_EMPR"_qs, 12},
                                         {u"COD_TERC"_qs, double(p.code)},
                                         {u"NOM_TERC"_qs, p.name ? QVariant(QString::fromUtf16(p.name)) : QVariant()},
                                         {u"APE_TERC"_qs, QString::fromUtf16(p.surname)}});
        // A row that would answer "velez" if the search condition replaced the WHERE of
        // kThirdParties instead of being added to it: 500 would then appear beside 10 and 20.
        m_db.insert(u"GN_TERCE"_qs, {{u"COD_EMPR"_qs, 7},
                                     {u"COD_TERC"_qs, 500.0},
                                     {u"NOM_TERC"_qs, u"VELEZ OTRA EMPRESA"_qs},
                                     {u"APE_TERC"_qs, u"A"_qs}});
        m_conn.Open(m_db.params());
        m_captura = std::make_unique<TCaptura>();
        m_captura->SetConexion(&m_conn);
    }

    void init()
    {
        // The option survives from one run to the next, as everyRunStartsWithEveryRow checks, so
        // each test has to begin from a known state.
        m_captura->ChkContiene()->setChecked(false);
        m_messages.clear();
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            m_messages.append(m.text);
            return Dialogs::mrOk;
        });
    }

    void cleanup()
    {
        // A test passes only if no message is left over. One that provokes a message must take it
        // out of m_messages itself, as aFailedSearchIsReportedAndTheNextTryWorks does.
        QCOMPARE(m_messages, QStringList());
        Dialogs::SetDialogHandler({});
        Dialogs::SetAnswerer({});
    }

    // The value list goes while m_conn, the connection it was given, still exists.
    void cleanupTestCase() { m_captura.reset(); }

    void theOptionListsTheRowsHoldingTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("anywhere in the name") << u"VELEZ"_qs << QStringList{u"10"_qs, u"20"_qs};
        QTest::newRow("small letters") << u"velez"_qs << QStringList{u"10"_qs, u"20"_qs};
        QTest::newRow("accent typed") << u"Muñoz"_qs << QStringList{u"30"_qs, u"40"_qs, u"50"_qs};
        QTest::newRow("accent stored") << u"munoz"_qs << QStringList{u"30"_qs, u"40"_qs, u"50"_qs};
        QTest::newRow("capital accent") << u"MUÑOZ"_qs << QStringList{u"30"_qs, u"40"_qs, u"50"_qs};
        QTest::newRow("inside a word, accents on both") << u"érez góm"_qs << QStringList{u"60"_qs};
        QTest::newRow("a blank is part of the text") << u"o f"_qs << QStringList{u"90"_qs};
        // The next rows use characters with a meaning in a LIKE pattern. As a wildcard, "%" would
        // list every row that has a name instead of 70 alone, and "o_f" would also match the blank
        // in AHORRO FONDO and add 90 to 80.
        QTest::newRow("percent sign is a character") << u"%"_qs << QStringList{u"70"_qs};
        QTest::newRow("underscore is a character") << u"o_f"_qs << QStringList{u"80"_qs};
        QTest::newRow("backslash is a character") << u"c:\\d"_qs << QStringList{u"110"_qs};
        QTest::newRow("quote") << u"o'brien"_qs << QStringList{u"100"_qs};
        // Read as part of the statement, this text would make the condition true for every row.
        // Taken as plain text it is found in no name, so the expected list is empty.
        QTest::newRow("quote that would end a literal") << u"' OR '1'='1"_qs << QStringList{};
        QTest::newRow("nothing holds it") << u"zzz"_qs << QStringList{};
    }

    void theOptionListsTheRowsHoldingTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QStringList before, after;
        // Both start at the value opposite to the usual result, so a run whose act was not called
        // does not pass unnoticed.
        bool pending = false, acceptable = true;
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            c->ChkContiene()->setChecked(true);
            type(c, typed);
            // the typing only starts the pause: the list is not asked yet
            pending = c->TmrContiene()->isActive();
            before = codes(c);
            // Does at once what the timer would do at the end of the pause, so the test does not
            // depend on timing.
            c->BuscarContiene();
            after = codes(c);
            acceptable = c->BitBtnAceptar()->isEnabled();
        });
        QVERIFY(pending);
        QCOMPARE(before, allCodes());
        QCOMPARE(after, expected);
        // The accept button follows the list: with no row found there is nothing to accept.
        QCOMPARE(acceptable, !expected.isEmpty());
        // The twelve parties plus the row of company 7 make 13. The count shows that no typed
        // text, the quotes included, changed the table.
        QCOMPARE(m_db.queryValue(u"SELECT COUNT(*) FROM GN_TERCE"_qs).toInt(), int(std::size(kParties)) + 1);
    }

    void emptyingTheBoxListsEveryRowAgain()
    {
        QStringList filtered, emptied;
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            c->ChkContiene()->setChecked(true);
            type(c, u"velez"_qs);
            c->BuscarContiene();
            filtered = codes(c);
            // The option stays ticked here. An empty text must lift the condition altogether,
            // because row 120 has no name and a search on NOM_TERC could not bring it back.
            c->edtBusqueda()->clear();
            c->BuscarContiene();
            emptied = codes(c);
        });
        QCOMPARE(filtered, (QStringList{u"10"_qs, u"20"_qs}));
        QCOMPARE(emptied, allCodes());
    }

    void withTheOptionOffTheSearchMovesToTheFirstBeginning()
    {
        QString current, afterOff;
        QStringList shown, filtered, unfiltered;
        // A text Describe would not give, so that the empty condition expected below can come from
        // nothing but the reading inside the run.
        QString condition = u"unread"_qs;
        bool pending = true;
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            type(c, u"velez"_qs);
            pending = c->TmrContiene()->isActive();
            // Has to be read before codes(), which moves the list to its end and would lose the
            // row the search found.
            current = c->CdsTmp()->FieldByName(u"COD_TERC"_qs)->AsString();
            shown = codes(c);
            condition = ProviderConditions::Describe(c->CdsTmp()->ProviderCondition());
            // switching the option on and off again with the text in the box
            c->ChkContiene()->setChecked(true);
            filtered = codes(c);
            c->ChkContiene()->setChecked(false);
            // codes() has just left the list at its end, so finding 20 here shows that switching
            // the option off searches again from the beginning with the text still in the box.
            afterOff = c->CdsTmp()->FieldByName(u"COD_TERC"_qs)->AsString();
            unfiltered = codes(c);
        });
        QVERIFY(!pending);
        QCOMPARE(current, u"20"_qs);  // VELEZ RESTREPO begins with it; OSPINA VELEZ does not
        QCOMPARE(shown, allCodes());
        QCOMPARE(condition, QString());
        QCOMPARE(filtered, (QStringList{u"10"_qs, u"20"_qs}));
        QCOMPARE(unfiltered, allCodes());
        QCOMPARE(afterOff, u"20"_qs);
    }

    void aNumberColumnKeepsTheSearchFromTheBeginning()
    {
        bool offeredForNames = false, offeredForCodes = true;
        QStringList afterChoice;
        QString text, current;
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            offeredForNames = c->ChkContiene()->isEnabled();
            c->ChkContiene()->setChecked(true);
            type(c, u"velez"_qs);
            c->BuscarContiene();
            // choosing the codes drops the filter of the names at once
            c->CmbCampos()->setCurrentIndex(0);
            offeredForCodes = c->ChkContiene()->isEnabled();
            afterChoice = codes(c);
            // The letter is refused by a number column: of "90x" the box keeps "90", and the
            // search goes to the row with that code.
            type(c, u"90x"_qs);
            text = c->edtBusqueda()->text();
            current = c->CdsTmp()->FieldByName(u"COD_TERC"_qs)->AsString();
        });
        QVERIFY(offeredForNames);
        QVERIFY(!offeredForCodes);
        QCOMPARE(afterChoice, allCodes());
        QCOMPARE(text, u"90"_qs);
        QCOMPARE(current, u"90"_qs);
    }

    void theTextCombinesWithTheCriteria()
    {
        QStringList shown;
        QString condition;
        run(
            [&](TCaptura *c) {
                c->CmbCampos()->setCurrentIndex(kNames);
                c->ChkContiene()->setChecked(true);
                type(c, u"munoz"_qs);
                c->BuscarContiene();
                shown = codes(c);
                condition = ProviderConditions::Describe(c->CdsTmp()->ProviderCondition());
            },
            1,
            [](QDialog *d) {
                // The criterion is typed in small letters and appears as 'A' in the condition
                // below, whereas the text of the search keeps its case, 'munoz'.
                d->findChild<QLineEdit *>(u"edtVal_APE_TERC"_qs)->setText(u"a"_qs);
                d->accept();
                return d->result();
            });
        // The name alone gives 30, 40 and 50; the surname A removes 40.
        QCOMPARE(shown, (QStringList{u"30"_qs, u"50"_qs}));
        QCOMPARE(condition, u"((APE_TERC = 'A') AND (NOM_TERC CONTIENE 'munoz'))"_qs);
    }

    void aFailedSearchIsReportedAndTheNextTryWorks()
    {
        bool failing = true;
        std::unique_ptr<IAppServer> inner = m_db.connect();
        // Good for one Open: the first call moves the inner server out, and a second would wrap a
        // null pointer. The lambda also refers to locals of this test.
        SetAppServerFactory([&inner, &failing](const SConnectionParams &) {
            return std::make_unique<FlakyServer>(std::move(inner), &failing);
        });
        SDCOMConnection flaky;
        flaky.Open(m_db.params());
        RegisterAppServer();
        m_captura->SetConexion(&flaky);
        // Declared after the flaky connection and so run before its destruction, also when a
        // failed check leaves the test early. The shared value list is thus back on m_conn while
        // both connections exist.
        const auto restore = qScopeGuard([this] { m_captura->SetConexion(&m_conn); });

        QStringList messages, shownAfterFailure, shownAfterRetry;
        QString kept;
        bool stillChecked = false;
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            type(c, u"velez"_qs);
            // switching the option on asks the list at once, through the
            // handler that shows what it raises
            c->ChkContiene()->setChecked(true);
            // The message is expected, so it is copied for the checks below and removed; otherwise
            // cleanup() would fail the test.
            messages = m_messages;
            m_messages.clear();
            kept = c->edtBusqueda()->text();
            stillChecked = c->ChkContiene()->isChecked();
            shownAfterFailure = codes(c);
            // The server looks at this flag through its pointer, so the same connection answers
            // the next search.
            failing = false;
            c->BuscarContiene();
            shownAfterRetry = codes(c);
        });
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith(u"The server cannot be reached"_qs), qPrintable(messages.first()));
        QCOMPARE(kept, u"velez"_qs);
        QVERIFY(stillChecked);
        QCOMPARE(shownAfterFailure, allCodes());
        QCOMPARE(shownAfterRetry, (QStringList{u"10"_qs, u"20"_qs}));
    }

    void everyRunStartsWithEveryRow()
    {
        run([&](TCaptura *c) {
            c->CmbCampos()->setCurrentIndex(kNames);
            c->ChkContiene()->setChecked(true);
            type(c, u"velez"_qs);
            c->BuscarContiene();
        });
        QStringList shown;
        bool checked = false;
        run([&](TCaptura *c) {
            // Read at the start of the second run, before anything touches the option, so it shows
            // what the first run left behind.
            checked = c->ChkContiene()->isChecked();
            shown = codes(c);
        });
        // the option stays as the clerk left it; the text of the last run does not
        QVERIFY(checked);
        QCOMPARE(shown, allCodes());
        // Looks at the search's own part of the condition, apart from any criteria: cancelling the
        // second run must leave nothing in it either.
        QCOMPARE(ProviderConditions::Describe(ProviderConditions::Get(m_captura->CdsTmp(), TCaptura::PartContiene())),
                 QString());
    }

    void theOptionIsReachedFromTheSearchBoxByTab()
    {
        QWidget *next = nullptr;
        bool checked = false;
        run([&](TCaptura *c) {
            // The option is disabled for a number column, and Tab passes over disabled widgets, so
            // a text column has to be chosen first.
            c->CmbCampos()->setCurrentIndex(kNames);
            c->edtBusqueda()->setFocus();
            QTest::keyClick(c->edtBusqueda(), Qt::Key_Tab);
            // Asked of the dialog and not of the application, so the answer does not depend on the
            // window being the active one on the test machine.
            next = c->focusWidget();
            QTest::keyClick(next, Qt::Key_Space);
            checked = c->ChkContiene()->isChecked();
        });
        QCOMPARE(next, static_cast<QWidget *>(m_captura->ChkContiene()));
        QVERIFY(checked);
        QCOMPARE(m_captura->ChkContiene()->text(), u"contiene"_qs);
    }
};

CNM_TEST_MAIN(TstCapturaContiene)
#include "tst_captura_contiene.moc"
