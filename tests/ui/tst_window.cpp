// The maintenance window on each engine, driven as a clerk drives it: the
// session stored as the load call stores it, the window built and created
// as the module does, controls reached by their component names, and every
// box read through the dialog service.
#include "stderrcapture.h"
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "commatext.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "engine.h"
#include "ui/dialogs.h"
#include "net/sdcomconnection.h"
#include "payrollserver.h"
#include "schema.h"
#include "session/application.h"
#include "session/globals.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzinfoayuda.h"
#include "widgets/tznavegador.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

const QString kCaption = u"Proyección Definitiva"_s;
// Goes into the stored session through open(), so a window starts up with a password that can be
// looked for in what it sends, prints and shows.
const QString kPassword = u"clave-secreta-77"_s;
// The three paths differ in what they put in the way of comma-separated text: this one has a
// blank, kReasons has a comma followed by a blank, and kEmployees has double quotes around a word.
const QString kContracts = uR"(C:\Program Files\Nomina\Contratos.exe)"_s;
const QString kReasons = uR"(\\servidor\nomina\Motivos, retiro.exe)"_s;
const QString kEmployees = uR"(D:\Nomina\Empleados "BI".exe)"_s;

// What the window asked of the server's methods, and what it got back.
struct MethodLog
{
    // One entry per recorded call, holding the arguments as they stood before the real server ran.
    // init() empties it, so a test sees its own calls and not those of the test before.
    QList<QVariantList> sent;
};

// Stands between the window and the real server: the calls go through unchanged, and the arguments
// of one method are noted on the way. Tests can therefore check what was sent while real data
// still comes back.
class RecordingServer : public IAppServer
{
public:
    // Takes ownership of the real server but merely borrows the log, which must outlive this
    // object. Here it is a member of the test class.
    RecordingServer(std::unique_ptr<IAppServer> real, MethodLog *log) : m_real(std::move(real)), m_log(log) {}
    std::unique_ptr<ISCursor> open(const SOpenRequest &r) override { return m_real->open(r); }
    void applyUpdates(const QString &p, const QString &t, const QList<SChange> &c) override
    {
        m_real->applyUpdates(p, t, c);
    }
    void call(const QString &method, QVariantList &args) override
    {
        // The copy is taken before the call is passed on, because args is a reference the real
        // server may write its answer into. Recording afterwards could show the reply in place of
        // the request.
        if (method == u"BuscarPathProgramaArreglo"_s)
            m_log->sent.append(args);
        m_real->call(method, args);
    }
    qint64 locate(const SLocateRequest &r) override { return m_real->locate(r); }
    void beginTransaction() override { m_real->beginTransaction(); }
    void commitTransaction() override { m_real->commitTransaction(); }
    void rollbackTransaction() override { m_real->rollbackTransaction(); }

private:
    std::unique_ptr<IAppServer> m_real;
    MethodLog *m_log;
};

}  // namespace

// The tests share one database, and most of the rows they add stay there until the end. Each test
// therefore works on employees made for it by header(), and queries can filter on the employee
// number without meeting another test's rows.
class TstWindow : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QString m_user;
    MethodLog m_log;
    // Filled by the answerer that initTestCase() installs. init() and load() both empty it, so
    // what it holds dates from the last of these two.
    QList<Dialogs::Message> m_messages;
    WindowFixture::ModuleWindow m_ui;
    // Counts up over the whole run and is not reset between tests or data rows: the first header
    // gets employee 5000, the next 5001. The uniqueness of the employee numbers rests on this.
    double m_nextEmployee = 5000;

    int count(const QString &sql, const QVariantMap &params = {}) { return m_db.queryValue(sql, params).toInt(); }

    // An employee with an active contract and its projection header.
    double header(int empr, const QString &cont, const QVariant &fecDeja = day(2025, 3, 31))
    {
        const double empl = m_nextEmployee++;
        WindowFixture::insertEmployee(m_db, empr, empl);
        WindowFixture::insertContract(m_db, empr, empl, cont);
        WindowFixture::insertHeader(m_db, empr, empl, cont, fecDeja);
        return empl;
    }
    // a row of the employee's novelties, with its contract's case
    QVariantMap novelty(int empr, double empl, const QString &cont, int conc, int sec)
    {
        QVariantMap row = WindowFixture::noveltyRow(empr, empl, cont, conc, sec);
        // Payroll rows in NM_NOVED carry this column. A test that stores the same row in NM_PRNOV
        // takes it out first.
        row.insert(u"CAS_CONT"_s, 77);
        return row;
    }
    // Payroll novelties of a contract, concepts in ascending order so that
    // every engine returns them in the order given.
    void payroll(double empl, const QString &cont, const QList<int> &concepts, int empr = 1)
    {
        // The sequence is 1 for all of them, so within one contract the concept alone tells the
        // rows apart; a list should not name a concept twice.
        for (int conc : concepts)
            m_db.insert(u"NM_NOVED"_s, novelty(empr, empl, cont, conc, 1));
    }
    // Reads the table itself rather than the window's dataset, so it tells what was really stored.
    // The company is not in the filter because employee numbers do not repeat.
    int projected(double empl, const QString &cont)
    {
        return count(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E AND NRO_CONT = :C"_s,
                     {{u"E"_s, empl}, {u"C"_s, cont}});
    }

    void open(int company)
    {
        // A test may open a second company while a window is still up, so the old one goes first.
        // Pointers to its controls are no longer valid after this and must be fetched again with
        // child().
        close();
        m_ui.create(WindowFixture::session(m_db.params(), m_user, QString::number(company), kPassword));
        // A failed check here leaves open() but not the calling test, which runs on to its own
        // checks.
        QVERIFY(m_ui.show());
    }
    // Also reached with no window open: by the first open() of a test, and by cleanup() after a
    // company guard has already closed it.
    void close() { m_ui.close(); }

    template<typename T = QWidget>
    T *child(const char *name) const
    {
        return m_ui.child<T>(QString::fromLatin1(name));
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }

    // Clicks the header's row in the header list.
    void selectHeader(double empl, const QString &cont)
    {
        auto *grid = child<TZibralDBgrid>("DBGFrm");
        TDataSetModel *model = grid->Model();
        const int emplColumn = grid->ColumnOfField(u"COD_EMPL"_s);
        const int contColumn = grid->ColumnOfField(u"NRO_CONT"_s);
        // The model hands out its rows in portions and rowCount() counts those fetched so far.
        // Without this loop a header far down the list would not be found.
        while (model->canFetchMore({}))
            model->fetchMore({});
        for (int row = 0; row < model->rowCount(); ++row) {
            // The number is compared through the edit role, which does not depend on how the grid
            // formats it. The contract is trimmed so that padding from a fixed-width column does
            // not spoil the match.
            if (model->index(row, emplColumn).data(Qt::EditRole).toDouble() == empl
                && model->index(row, contColumn).data().toString().trimmed() == cont) {
                const QModelIndex at = model->index(row, emplColumn);
                // The row must be in view before the click: visualRect() of a row scrolled away
                // lies outside the viewport, and the click would miss it.
                grid->scrollTo(at);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(at).center());
                break;
            }
        }
        // If no row matched, nothing was clicked, and the checks below report whichever header is
        // still current. The state check makes sure that the click moved the cursor without
        // starting an edit.
        const SClientDataSet *hdr = m_ui.dtm->QryNmPrdef();
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), empl);
        QCOMPARE(m_ui.dtm->QryNmPrdefNRO_CONT->AsString().trimmed(), cont);
        QCOMPARE(hdr->State(), dsBrowse);
    }
    void load()
    {
        // Drops the messages of earlier steps, so that only() afterwards judges this load by
        // itself, as repeatedLoad() needs for its second click.
        m_messages.clear();
        QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
    }
    // Returns the text of the one message shown, provided that its caption and icon are right.
    // Otherwise it returns a description in angle brackets, which cannot equal an expected text,
    // so the caller's comparison fails and prints what happened: two messages give "<2 messages>".
    QString only(Dialogs::Icon icon)
    {
        if (m_messages.size() != 1) {
            QStringList texts;
            for (const auto &m : std::as_const(m_messages))
                texts << m.text;
            // The returned text gives just the number of messages, so their wording goes to the
            // test log here.
            qWarning("messages: %s", qPrintable(texts.join(u" | ")));
            return u"<%1 messages>"_s.arg(m_messages.size());
        }
        const Dialogs::Message &m = m_messages.first();
        if (m.caption != kCaption || m.icon != icon)
            return u"<%1 / %2> %3"_s.arg(m.caption).arg(int(m.icon)).arg(m.text);
        return m.text;
    }

    // A company of its own for a test; the returned guard takes it away again.
    std::shared_ptr<void> company(int empr)
    {
        // Adds the company record and nothing else. Reasons, concepts and third parties exist for
        // companies 1 and 7 alone, so a test that needs them cannot use a company made here.
        m_db.insert(
            u"GN_EMPRE"_s,
            {{u"COD_EMPR"_s, empr}, {u"NOM_EMPR"_s, u"EMPRESA %1"_s.arg(empr)}, {u"NIT_EMPR"_s, 800000000.0 + empr}});
        // A shared_ptr built with a deleter runs it even for a null pointer, so this acts as a
        // scope guard. It also runs when a failed check returns early. The caller must keep the
        // result in a named variable, or the company disappears at once.
        return std::shared_ptr<void>(nullptr, [this, empr](void *) {
            // The window goes before its data, and the headers go before the company they belong
            // to.
            close();
            m_db.exec(u"DELETE FROM NM_PRDEF WHERE COD_EMPR = :E"_s, {{u"E"_s, empr}});
            m_db.exec(u"DELETE FROM GN_EMPRE WHERE COD_EMPR = :E"_s, {{u"E"_s, empr}});
        });
    }

private slots:
    void initTestCase()
    {
        // The window's server calls are recorded on the way to the real server.
        SetAppServerFactory([this](const SConnectionParams &params) -> std::unique_ptr<IAppServer> {
            // Runs when a window connects, not here, so the schema created further down is in
            // place by the time it is checked. Each connection gets an engine of its own.
            auto engine = Engine::open(params, Engine::Mode::Serve);
            // Has to come before the engine is moved into the server, since the pointer is empty
            // after that.
            CheckSchema(*engine, engine->databaseName());
            return std::make_unique<RecordingServer>(std::make_unique<PayrollServer>(std::move(engine)), &m_log);
        });
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 1);
        // Both companies get the same reference data, so that a header of either finds its reason,
        // concepts and third party. Third party 900 is the one loadFiveRows() expects in the
        // copied rows.
        for (int empr : {1, 7}) {
            m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, empr},
                                        {u"NOM_EMPR"_s, u"EMPRESA %1"_s.arg(empr)},
                                        {u"NIT_EMPR"_s, 800000000.0 + empr}});
            m_db.insert(u"NM_MDEJA"_s,
                        {{u"COD_EMPR"_s, empr}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
            for (int conc : {1, 5, 10, 20, 30})
                m_db.insert(
                    u"NM_CONCE"_s,
                    {{u"COD_EMPR"_s, empr}, {u"COD_CONC"_s, conc}, {u"NOM_CONC"_s, u"CONCEPTO %1"_s.arg(conc)}});
            m_db.insert(u"GN_TERCE"_s, {{u"COD_EMPR"_s, empr},
                                        {u"COD_TERC"_s, 900.0},
                                        {u"NOM_TERC"_s, u"BANCO"_s},
                                        {u"APE_TERC"_s, u"POPULAR"_s}});
        }
        // The program paths that the server looks up for the window's labels. The type AD is also
        // what the user text checked in programLinks() ends with.
        for (const auto &[code, path] : {std::pair{u"ZNmContr"_s, kContracts}, std::pair{u"ZNmMdeja"_s, kReasons},
                                         std::pair{u"ZBiEmple"_s, kEmployees}})
            m_db.insert(u"GN_PROGR"_s, {{u"COD_PROG"_s, code}, {u"TIP_USUA"_s, u"AD"_s}, {u"PAT_PROG"_s, path}});
        // From here on the boxes are answered by the test and kept in m_messages; a box waiting
        // for a real click would hang the run.
        WindowFixture::answerMessages(m_messages);
    }
    void cleanupTestCase()
    {
        close();
        // Taken off once the window is closed, because the answerer works on a member of this
        // object.
        Dialogs::SetAnswerer({});
    }
    // Runs before each test and also before each data row, so neither the messages nor the
    // recorded calls carry over.
    void init()
    {
        m_messages.clear();
        m_log.sent.clear();
    }
    // Closes the window even when a failed check made the test return early, so the next test does
    // not start with it open.
    void cleanup() { close(); }

    void commaText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty") << QString() << QStringList();
        // Blanks by themselves count as no text at all, not as one empty item.
        QTest::newRow("blanks only") << u"   "_s << QStringList();
        QTest::newRow("a blank never ends an item")
            << uR"(C:\Program Files\a.exe,b c)"_s << QStringList{uR"(C:\Program Files\a.exe)"_s, u"b c"_s};
        // Quotes protect both the comma and the outer blanks: the text gives "a, b" and then " c "
        // with its blanks, while unquoted blanks next to a comma are dropped.
        QTest::newRow("quotes keep commas and blanks") << uR"("a, b"," c ")"_s << QStringList{u"a, b"_s, u" c "_s};
        // Inside quotes a doubled quote stands for one, and the single quote after it ends the
        // item. The three quotes after hi are thus one pair and the closing quote, giving say
        // "hi".
        QTest::newRow("doubled quote") << uR"("say ""hi""",x)"_s << QStringList{uR"(say "hi")"_s, u"x"_s};
        QTest::newRow("blanks beside commas") << u" a , b "_s << QStringList{u"a"_s, u"b"_s};
        // Four items from three commas: the quoted empty one, the one between the two commas, x,
        // and the one after the last comma. A trailing comma therefore adds an item.
        QTest::newRow("empty items") << uR"("",,x,)"_s << QStringList{QString(), QString(), u"x"_s, QString()};
    }
    void commaText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(CommaText::Split(text), items);
    }

    // Start-up with company 7 opens its record and counts the first header's
    // details at once; a change to company 1 reopens the record and counts
    // that company's first header, the clerk having moved nowhere.
    void startUpAndCompanyChange()
    {
        // No other test adds headers to company 7, so this one is sure to be the first and its
        // counts are known.
        const double empl = header(7, u"K7"_s);
        // One payroll row against the three projected rows below, so a label that counted the
        // wrong table would show 1 instead of 3.
        payroll(empl, u"K7"_s, {1}, 7);
        for (int conc : {1, 5, 10})
            m_db.insert(u"NM_PRNOV"_s, [&] {
                QVariantMap row = novelty(7, empl, u"K7"_s, conc, 1);
                row.remove(u"CAS_CONT"_s);
                return row;
            }());
        m_db.insert(u"NM_PRPAN"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, day(2025, 1, 2)},
                                    {u"ACT_ESTA"_s, u"A"_s},
                                    {u"COD_EMPR"_s, 7},
                                    {u"COD_EMPL"_s, empl},
                                    {u"NRO_CONT"_s, u"K7"_s},
                                    {u"COD_CONC"_s, 30},
                                    {u"SEC_EMPL"_s, 1},
                                    {u"PER_DISF"_s, 1},
                                    {u"FEC_CAU1"_s, day(2019, 1, 1)},
                                    {u"FEC_CAU2"_s, day(2023, 12, 31)}});
        // This header has a payroll row but no projected ones, which is why its label reads 0 at
        // the end of the test.
        const double other = header(1, u"K1"_s);
        payroll(other, u"K1"_s, {5});

        open(7);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(gStNombProg, u"ZNmPrdef"_s);
        SClientDataSet *empresa = m_ui.dtm->QryGnEmpre();
        QVERIFY(empresa->Active());
        QCOMPARE(empresa->ParamByName(u"P_COD_EMPR"_s)->Value().toInt(), 7);
        QCOMPARE(m_ui.dtm->QryGnEmpreNOM_EMPR->AsString().trimmed(), u"EMPRESA 7"_s);
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), empl);
        QCOMPARE(text("LblNroRegistros"), u"Nro. Registros: 3"_s);
        QCOMPARE(text("lblRegPA"), u"Nro. Registros: 1"_s);
        // The record panel shows the header with its looked-up names.
        QCOMPARE(child<QLineEdit>("edtNroCont")->text().trimmed(), u"K7"_s);
        QCOMPARE(child<QLineEdit>("edtNomEmpl")->text(), u"ANA"_s);
        QCOMPARE(child<QLineEdit>("edtApeEmpl")->text(), u"PEREZ"_s);
        QCOMPARE(child<QLineEdit>("DBEdtDtfCodInte")->text(), u"E1"_s);
        QCOMPARE(child<QLineEdit>("DBEdit2")->text().trimmed(), u"RENUNCIA"_s);

        auto *cmb = m_ui.window->cmbEmpresa();
        const int index = cmb->findData(1);
        cmb->setCurrentIndex(index);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the test emits it to set off the change of company.
        emit cmb->activated(index);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(m_ui.dtm->QryGnEmpreNOM_EMPR->AsString().trimmed(), u"EMPRESA 1"_s);
        QCOMPARE(m_ui.dtm->QryNmPrdef()->CurrentIndex(), 0);
        // Which header of company 1 comes first is not fixed by this test, so the key is read from
        // the dataset and the expected counts are queried for that key.
        const double first = m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat();
        const QString cont = m_ui.dtm->QryNmPrdefNRO_CONT->AsString().trimmed();
        const QVariantMap key{{u"E"_s, first}, {u"C"_s, cont}};
        QCOMPARE(text("LblNroRegistros"),
                 u"Nro. Registros: "_s
                     + QString::number(count(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPR = 1 AND "
                                             "COD_EMPL = :E AND NRO_CONT = :C"_s,
                                             key)));
        QCOMPARE(text("lblRegPA"), u"Nro. Registros: "_s
                                       + QString::number(count(u"SELECT COUNT(*) FROM NM_PRPAN WHERE COD_EMPR = 1 AND "
                                                               "COD_EMPL = :E AND NRO_CONT = :C"_s,
                                                               key)));
        // Moving to another header from now on re-reads its details.
        selectHeader(other, u"K1"_s);
        QCOMPARE(text("LblNroRegistros"), u"Nro. Registros: 0"_s);
    }

    // The three labels lead to their programs in the order the codes were
    // sent, whatever blanks, commas or quotes the paths hold; the user text
    // with the password reaches the server and nothing else.
    void theKeyboardStartsOnTheHeaderListAndFollowsAnInsert()
    {
        const auto gone = company(3);
        header(3, u"F3"_s);
        open(3);
        // Without an active window QApplication reports no focus widget, and the checks below
        // would compare against null.
        QApplication::setActiveWindow(m_ui.window);
        QVERIFY(QTest::qWaitForWindowActive(m_ui.window));
        // Not a button that a Space would press.
        QCOMPARE(QApplication::focusWidget(), child("DBGFrm"));
        // A new header starts on its first field.
        child<TZNavegador>("ZNvgdrFrm")->BtnClick(TZNavegador::nbInsert);
        QCOMPARE(m_ui.dtm->QryNmPrdef()->State(), dsInsert);
        QCOMPARE(QApplication::focusWidget(), child("edtCodEmpl"));  // the contract box is never typed into
        // Takes the dataset out of insert state, so that cleanup() does not close the window over
        // a half-made header.
        m_ui.dtm->QryNmPrdef()->Cancel();
    }

    void withoutAHeaderNothingIsLoadedOrInserted()
    {
        // Two companies, one with a header and one without, show that the buttons follow the data
        // and are not simply fixed on or off.
        const auto gone4 = company(4);
        const auto gone5 = company(5);
        header(4, u"F4"_s);
        open(5);  // a company with no headers
        auto *loadButton = child<QPushButton>("BitBtn1");
        auto *novelties = child<TZNavegador>("ZNavegador1");
        auto *periods = child<TZNavegador>("ZNavegador2");
        QVERIFY(!loadButton->isEnabled());
        QVERIFY(!novelties->ButtonEnabled(TZNavegador::nbInsert));
        QVERIFY(!periods->ButtonEnabled(TZNavegador::nbInsert));
        open(4);
        // The first window went away with open(4), so the button is looked up again in the new
        // one. The assignment inside the check also catches a button that was not found.
        QVERIFY(loadButton = child<QPushButton>("BitBtn1"));
        QVERIFY(loadButton->isEnabled());
        QVERIFY(child<TZNavegador>("ZNavegador1")->ButtonEnabled(TZNavegador::nbInsert));
        QVERIFY(child<TZNavegador>("ZNavegador2")->ButtonEnabled(TZNavegador::nbInsert));
    }

    void programLinks()
    {
        // Capturing starts before the window is built, so that whatever start-up prints is
        // included.
        StderrCapture err;
        open(1);
        const QString printed = err.text();
        QVERIFY(m_messages.isEmpty());
        // The three codes travel in a single call, not in one call per label.
        QCOMPARE(m_log.sent.size(), 1);
        const QVariantList &args = m_log.sent.first();
        QCOMPARE(args.size(), 5);
        // The codes are packed as comma text into one string, and that string is the single
        // element of the list.
        QCOMPARE(args[0].toList(), QVariantList{uR"("ZNmContr","ZNmMdeja","ZBiEmple")"_s});
        // User, password and company are separated by blanks, and AD follows the company directly:
        // for company 1 the text ends in "1AD". This is the one place where the password is
        // expected.
        QCOMPARE(args[1].toString(), u"%1 %2 %3AD"_s.arg(gStCodiUsua, gStPassUsua, gStCodiEmpr));

        TZInfoAyuda *info = m_ui.window->ZInfoAyuda1();
        // Each label must get the path of its own code, unchanged. A path split at its comma or
        // blank, or one with its quotes lost, would fail here or shift the paths that follow.
        QCOMPARE(info->ProgramaDe(child<QLabel>("LblNroCont")), kContracts);
        QCOMPARE(info->ProgramaDe(child<QLabel>("LblCOD_MDEJ")), kReasons);
        QCOMPARE(info->ProgramaDe(child<QLabel>("lblIdentificacion")), kEmployees);
        QCOMPARE(info->LlavesInformacion(), (QStringList{u"COD_EMPL"_s, u"NRO_CONT"_s}));

        // A click on the label reports through a message, which has to name the program and the
        // key value of the current header.
        QTest::mouseClick(child<QLabel>("lblIdentificacion"), Qt::LeftButton);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(kEmployees), qPrintable(m_messages[0].text));
        QVERIFY(m_messages[0].text.contains(u"COD_EMPL: "_s + m_ui.dtm->QryNmPrdefCOD_EMPL->AsString()));

        const QString password = gStPassUsua;
        // Checked first, because the searches below prove nothing unless there is a password to
        // look for.
        QVERIFY(!password.isEmpty());
        QVERIFY(!printed.contains(password));
        for (const auto &m : std::as_const(m_messages))
            QVERIFY(!m.text.contains(password));
    }

    // The type and state columns offer exactly their two words and store
    // the first letter; the concept's sequence takes nothing typed.
    void gridPickLists_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("stored");
        // The choice in each data row differs from the value the test stores beforehand: TIP_NOVE
        // starts as F and becomes V, and EST_NOVE starts as D and becomes P. A grid that stored
        // nothing would therefore be noticed.
        QTest::newRow("TIP_NOVE") << u"TIP_NOVE"_s << QStringList{u"Fija"_s, u"Variable"_s} << 1 << u"V"_s;
        QTest::newRow("EST_NOVE") << u"EST_NOVE"_s << QStringList{u"Pendiente"_s, u"Definitiva"_s} << 0 << u"P"_s;
    }
    void gridPickLists()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, words);
        QFETCH(int, choice);
        QFETCH(QString, stored);
        const QString cont = u"G"_s + field;
        const double empl = header(1, cont);
        QVariantMap row = novelty(1, empl, cont, 10, 1);
        row.remove(u"CAS_CONT"_s);
        row[u"TIP_NOVE"_s] = u"F"_s;
        row[u"EST_NOVE"_s] = u"D"_s;
        m_db.insert(u"NM_PRNOV"_s, row);
        open(1);
        selectHeader(empl, cont);

        auto *grid = child<TZibralDBgrid>("DBGrid2");
        grid->setFocus();
        const QModelIndex cell = grid->Model()->index(0, grid->ColumnOfField(field));
        // The click makes the cell current, and F2 then opens its editor, the combo box looked up
        // below among the grid's children.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QTest::keyClick(grid, Qt::Key_F2);
        auto *combo = grid->findChild<QComboBox *>();
        QVERIFY(combo);
        QStringList offered;
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        QCOMPARE(offered, words);
        combo->setCurrentIndex(choice);
        // Return hands the choice from the editor to the dataset; the row reaches the database
        // with the post that follows.
        QTest::keyClick(combo, Qt::Key_Return);
        child<TZNavegador>("ZNavegador1")->BtnClick(TZNavegador::nbPost);
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
        // The employee has a single projected row, so the employee number is enough to find it.
        QCOMPARE(m_db.valueOf(u"NM_PRNOV"_s, field, {{u"COD_EMPL"_s, empl}}).toString().trimmed(), stored);
        // The way back: the table holds one letter, and the grid has to show the full word again.
        QCOMPARE(grid->Model()->index(0, grid->ColumnOfField(field)).data().toString(), words[choice]);

        // SEC_CONC: neither F2 nor typing opens it.
        const QModelIndex sec = grid->Model()->index(0, grid->ColumnOfField(u"SEC_CONC"_s));
        QVERIFY(!(grid->Model()->flags(sec) & Qt::ItemIsEditable));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(sec).center());
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid, u"9"_s);
        // Had the key been accepted, the dataset would have gone into edit state, so both the
        // state and the value are checked.
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
        QCOMPARE(m_ui.dtm->QryNmPrnovSEC_CONC->AsInteger(), 1);
    }

    void loadFiveRows()
    {
        const double empl = header(1, u"L5"_s);
        payroll(empl, u"L5"_s, {1, 5, 10, 20, 30});
        open(1);
        selectHeader(empl, u"L5"_s);
        // A second of slack for stamps stored without fractions: a load begun at 10:00:05.4 may be
        // stamped 10:00:05, which is still later than 10:00:04.4.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        load();
        QCOMPARE(only(Dialogs::Information), u"Se Cargo 5 Novedades Exitosamente."_s);
        // The message, the table, the label and the dataset must agree on five, since each could
        // be right while another had not been refreshed.
        QCOMPARE(projected(empl, u"L5"_s), 5);
        QCOMPARE(text("LblNroRegistros"), u"Nro. Registros: 5"_s);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->RecordCount(), 5);
        // Every value as the payroll holds it, stamped by the load.
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT RMT_NOVE, SEC_CONC, TIP_NOVE, CAN_NOVE, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, "
            "SEC_APLI, EST_NOVE, ACT_USUA, ACT_ESTA, ACT_HORA, FEC_PAGO FROM NM_PRNOV WHERE COD_EMPL = :E"_s,
            {{u"E"_s, empl}});
        QCOMPARE(rows.size(), 5);
        // The query sets no order, so the values checked have to hold for whichever concept comes
        // back first.
        const SRow &r = rows.first();
        QCOMPARE(r[0].toInt(), 3);
        QCOMPARE(r[1].toInt(), 1);
        QCOMPARE(r[2].toString(), u"F"_s);
        QCOMPARE(r[3].toDouble(), 2.5);
        QCOMPARE(r[4].toInt(), 4);
        QCOMPARE(r[5].toDouble(), 4000.0);
        QCOMPARE(r[6].toDouble(), 3000.0);
        QCOMPARE(r[7].toDouble(), 900.0);
        QCOMPARE(r[8].toString(), u"NO"_s);
        QCOMPARE(r[9].toInt(), 12);
        QCOMPARE(r[10].toString(), u"P"_s);
        QCOMPARE(r[11].toString().trimmed(), gStCodiUsua);
        QCOMPARE(r[12].toString(), u"A"_s);
        QVERIFY(r[13].toDateTime() >= before);
        QCOMPARE(r[14].toDateTime(), day(2025, 2, 28));
        // The load has to read the source through to its end, not stop at the last row it copied.
        QCOMPARE(m_ui.dtm->QryNmNoved()->Eof(), true);
    }

    void repeatedLoad()
    {
        const double empl = header(1, u"R2"_s);
        payroll(empl, u"R2"_s, {1, 5});
        open(1);
        selectHeader(empl, u"R2"_s);
        load();
        QCOMPARE(only(Dialogs::Information), u"Se Cargo 2 Novedades Exitosamente."_s);
        load();
        QCOMPARE(only(Dialogs::Error), u"Las Novedades ya Fueron Cargadas Anteriormente."_s);
        QCOMPARE(projected(empl, u"R2"_s), 2);
        // The refused row must not stay pending in the list: the dataset is back in browse state
        // with just the two rows of the first load.
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->RecordCount(), 2);
    }

    void loadStopsAtADuplicate()
    {
        const double empl = header(1, u"D3"_s);
        payroll(empl, u"D3"_s, {1, 5, 10});
        // The duplicate sits in the middle of concepts 1, 5 and 10, so there is one row before it
        // to take back and one after it not to reach. The total of 111 marks the existing row, so
        // an overwrite by the load would show.
        QVariantMap existing = novelty(1, empl, u"D3"_s, 5, 1);
        existing.remove(u"CAS_CONT"_s);
        existing[u"VAL_TOTA"_s] = 111.0;
        m_db.insert(u"NM_PRNOV"_s, existing);
        open(1);
        selectHeader(empl, u"D3"_s);
        load();
        QCOMPARE(only(Dialogs::Error), u"Las Novedades ya Fueron Cargadas Anteriormente."_s);
        // The row before the duplicate goes with the rest of the load.
        const QVariantMap key{{u"E"_s, empl}};
        QCOMPARE(count(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E AND COD_CONC = 1"_s, key), 0);
        QCOMPARE(
            m_db.queryValue(u"SELECT VAL_TOTA FROM NM_PRNOV WHERE COD_EMPL = :E AND COD_CONC = 5"_s, key).toDouble(),
            111.0);
        QCOMPARE(count(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E AND COD_CONC = 10"_s, key), 0);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
        // The list on screen must drop the undone row as well, leaving the one that was there
        // before.
        QCOMPARE(m_ui.dtm->QryNmPrnov()->RecordCount(), 1);
        QCOMPARE(text("LblNroRegistros"), u"Nro. Registros: 1"_s);
    }

    void loadWithAnUnsavedHeader()
    {
        const double empl = header(1, u"U1"_s);
        payroll(empl, u"U1"_s, {1});
        open(1);
        selectHeader(empl, u"U1"_s);
        auto *reason = child<QLineEdit>("EdtCodMDej");
        reason->setFocus();
        // With the old text selected, the typed letters replace it. Typing is also what puts the
        // header into edit state.
        reason->selectAll();
        QTest::keyClicks(reason, u"XX"_s);
        load();
        // The load must leave the clerk's edit as it is, neither saving nor cancelling it, before
        // it refuses.
        QCOMPARE(m_ui.dtm->QryNmPrdef()->State(), dsEdit);
        QCOMPARE(only(Dialogs::Error), u"Debe Grabar Primero el Registro Cabecera."_s);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->RecordCount(), 0);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
        QCOMPARE(projected(empl, u"U1"_s), 0);
    }

    void novelitiesUnderAnotherContract()
    {
        const double empl = header(1, u"A1"_s);
        // A second contract for the same employee, and the payroll rows belong to it. A load that
        // filtered by employee alone would copy them under A1.
        m_db.insert(u"NM_CONTR"_s, {{u"COD_EMPR"_s, 1},
                                    {u"NRO_CONT"_s, u"A2"_s},
                                    {u"COD_EMPL"_s, empl},
                                    {u"IND_ACTI"_s, u"A"_s},
                                    {u"FEC_INGR"_s, day(2021, 1, 1)}});
        payroll(empl, u"A2"_s, {1, 5});
        open(1);
        selectHeader(empl, u"A1"_s);
        load();
        // Finding nothing to load is reported as information, not as an error.
        QCOMPARE(only(Dialogs::Information), u"El empleado no tiene novedades para cargar."_s);
        QCOMPARE(projected(empl, u"A1"_s), 0);
    }

    // A novelty without third party, real date, quantity or instalment is
    // copied without third party and real date and with zero amounts; one
    // without payment date is refused as any row missing a required value,
    // and the load stores nothing until it is mended.
    void emptySourceValues()
    {
        const double empl = header(1, u"E2"_s);
        QVariantMap sparse = novelty(1, empl, u"E2"_s, 1, 1);
        for (const QString &c : {u"COD_TERC"_s, u"FEC_REAL"_s, u"CAN_NOVE"_s, u"VAL_CUOT"_s, u"SEC_APLI"_s})
            sparse[c] = QVariant();
        m_db.insert(u"NM_NOVED"_s, sparse);
        // The undated row falls between two that can be loaded, so the count of 0 after the first
        // load shows that the row copied before it was taken back.
        QVariantMap undated = novelty(1, empl, u"E2"_s, 5, 1);
        undated[u"FEC_PAGO"_s] = QVariant();
        m_db.insert(u"NM_NOVED"_s, undated);
        m_db.insert(u"NM_NOVED"_s, novelty(1, empl, u"E2"_s, 10, 1));
        open(1);
        selectHeader(empl, u"E2"_s);
        load();
        QCOMPARE(only(Dialogs::Error), u"Field 'Fecha de Pago' must have a value"_s);
        QCOMPARE(projected(empl, u"E2"_s), 0);
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
        m_db.exec(u"UPDATE NM_NOVED SET FEC_PAGO = :F WHERE COD_EMPL = :E AND COD_CONC = 5"_s,
                  {{u"F"_s, day(2025, 2, 28)}, {u"E"_s, empl}});
        // The same window loads again with no reopening, so the load has to read the payroll
        // afresh and not use the rows it saw the first time.
        load();
        QCOMPARE(only(Dialogs::Information), u"Se Cargo 3 Novedades Exitosamente."_s);
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT COD_CONC, COD_TERC, FEC_REAL, CAN_NOVE, VAL_CUOT, SEC_APLI FROM NM_PRNOV WHERE COD_EMPL = :E "
            "AND COD_CONC = 1"_s,
            {{u"E"_s, empl}});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 1);
        QVERIFY(rows[0][1].isNull());
        QVERIFY(rows[0][2].isNull());
        // Quantity and instalment turn from null into 0, while third party, real date and SEC_APLI
        // stay null. The two kinds of column must not be treated alike.
        QCOMPARE(rows[0][3].toDouble(), 0.0);
        QCOMPARE(rows[0][4].toDouble(), 0.0);
        QVERIFY(rows[0][5].isNull());
        QCOMPARE(m_ui.dtm->QryNmPrnov()->State(), dsBrowse);
    }

    // Above 200 rows an application-modal box counts the rows done; the
    // messages and what is stored stay as without it.
    void progressBox_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("shown");
        // The two sides of the limit: exactly 200 rows show no box, and one more does.
        QTest::newRow("200") << 200 << false;
        QTest::newRow("201") << 201 << true;
    }
    void progressBox()
    {
        QFETCH(int, rows);
        QFETCH(bool, shown);
        const QString cont = u"P%1"_s.arg(rows);
        const double empl = header(1, cont);
        const int concepts[] = {1, 5, 10, 20, 30};
        // Concepts repeat every five rows and the sequence rises with each round, so no pair
        // occurs twice: row 0 is concept 1 with sequence 1, row 5 is concept 1 with sequence 2,
        // and row 200 is concept 1 with sequence 41.
        for (int i = 0; i < rows; ++i)
            m_db.insert(u"NM_NOVED"_s, novelty(1, empl, cont, concepts[i % 5], 1 + i / 5));
        open(1);
        selectHeader(empl, cont);
        QList<int> seen;
        bool modal = true;
        int maximum = -1;
        // sampled after every posted row, the list's own rule first
        const TDataSetNotifyEvent afterPost = m_ui.dtm->QryNmPrnov()->AfterPost;
        // Assigning replaces the handler, so the old one is kept as a copy and called from inside;
        // without that the window's own work after a post would be lost during the test.
        m_ui.dtm->QryNmPrnov()->AfterPost = [&, afterPost](SClientDataSet *ds) {
            afterPost(ds);
            auto *box = m_ui.window->findChild<QProgressDialog *>();
            // With no visible box nothing is noted, so an empty list at the end means that it was
            // not seen after any post.
            if (!box || !box->isVisible())
                return;
            seen.append(box->value());
            modal = modal && box->windowModality() == Qt::ApplicationModal;
            maximum = box->maximum();
        };
        load();
        QCOMPARE(only(Dialogs::Information), u"Se Cargo %1 Novedades Exitosamente."_s.arg(rows));
        QCOMPARE(projected(empl, cont), rows);
        QCOMPARE(!seen.isEmpty(), shown);
        if (shown) {
            QVERIFY(modal);
            QCOMPARE(maximum, rows);
            // It counts from 0 in steps of a hundredth, as often as time allows.
            QCOMPARE(seen.first(), 0);
            QVERIFY(std::is_sorted(seen.begin(), seen.end()));
            // The samples are taken while rows are still being posted, so the full count must not
            // have been reached yet.
            QVERIFY(seen.last() < rows);
            // For 201 rows the step is 201 / 100 = 2, so values such as 0, 2 or 4 pass and odd
            // ones fail. The lower bound of 1 keeps the remainder defined for row counts under
            // 100, where the division gives 0.
            for (int value : std::as_const(seen))
                QVERIFY(value % std::max(1, rows / 100) == 0);
        }
        // The box must be destroyed when the load ends, not just hidden, or each long load would
        // leave another one under the window.
        QVERIFY(!m_ui.window->findChild<QProgressDialog *>());
    }
};

// The class is declared in this source file and uses Q_OBJECT, so the generated moc code is
// included at the end, after the full declaration it depends on.
CNM_TEST_MAIN(TstWindow)
#include "tst_window.moc"
