// The master window against the application server on each engine: start-up
// with the session's user and company, the company change, the host's
// filter clause and query by example as bound conditions, the status line
// and a row left in editing when the window closes.
#include "stderrcapture.h"
#include "testsupport.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "ui/dialogs.h"
#include "ui/plaintext.h"
#include "forms/tfrmformamaestro.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "session/globals.h"
#include "widgets/providerconditions.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzsdbqbe.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A maintenance window as the module derives one: it binds its header list
// and then runs the base creation.
class TestWindow : public TfrmFormaMaestro
{
public:
    // Counts the company changes that ran to their end: it goes up after the base handler returns,
    // so one that throws is not counted. Start-up itself accounts for one.
    int companyChanges = 0;
    // Owned here; the data source and the query button are only pointed at it.
    std::unique_ptr<SClientDataSet> headers;

    TestWindow()
    {
        // The list is only described here. It gets its connection in FormCreate(), so a window can
        // be built without reaching the server.
        headers = std::make_unique<SClientDataSet>(u"QryNmPrdef"_qs);
        SClientDataSet *ds = headers.get();
        ds->SetProviderName(u"DtsPNmPrdef"_qs);
        ds->SetSMainTable(u"NM_PRDEF"_qs);
        // Two lines, so that a test can tell whether company or filter conditions were ever
        // written into the query text.
        ds->SetSQL({u"SELECT * FROM NM_PRDEF"_qs, u"ORDER BY COD_EMPL, NRO_CONT"_qs});
        // Smaller than the rows of company 1, so the list opens partly read. The status line test
        // counts on exactly 5 fetched rows.
        ds->SetPacketRecords(5);
        // A field component is named after its data set and its column, as in QryNmPrdefCOD_EMPL.
        const QString p = u"QryNmPrdef"_qs;
        ds->AddField(p + u"ACT_USUA"_qs, {u"ACT_USUA"_qs, ftString, 8, false, u"Usuario"_qs});
        ds->AddField(p + u"ACT_HORA"_qs, {u"ACT_HORA"_qs, ftDateTime, 0, false, u"Fecha"_qs});
        ds->AddField(p + u"ACT_ESTA"_qs, {u"ACT_ESTA"_qs, ftString, 1, false, u"Operación"_qs});
        ds->AddField(p + u"COD_EMPR"_qs, {u"COD_EMPR"_qs, ftSmallint, 0, true, u"Empresa"_qs});
        ds->AddField(p + u"COD_EMPL"_qs, {u"COD_EMPL"_qs, ftFloat, 0, true, u"Identificación"_qs});
        ds->AddField(p + u"NRO_CONT"_qs, {u"NRO_CONT"_qs, ftFixedChar, 12, true, u"Nro. Contrato"_qs});
        // The true makes the column required; the closing test clears it to get a save that fails.
        ds->AddField(p + u"COD_MDEJ"_qs, {u"COD_MDEJ"_qs, ftFixedChar, 5, true, u"Motivo Retiro"_qs});
        ds->AddField(p + u"FEC_DEJA"_qs, {u"FEC_DEJA"_qs, ftDateTime, 0, false, u"Fecha Retiro"_qs});
    }
    void FormCreate(QObject *sender) override
    {
        // Connection, data source and query button are all bound before the base creation, because
        // that one signs in, picks the company and opens the list through them.
        headers->SetRemoteServer(DCOMCnction());
        dtsFrm()->SetDataSet(headers.get());
        DBQbe1()->SetDataset(headers.get());
        DBQbe1()->SetExcluirCampos({u"CAS_CONT"_qs, u"ADJ_GUID"_qs});
        TfrmFormaMaestro::FormCreate(sender);
    }
    void cmbEmpresaChange(QObject *sender) override
    {
        TfrmFormaMaestro::cmbEmpresaChange(sender);
        ++companyChanges;
    }
    // Members are destroyed before the base class, so headers would go while the base's data
    // source still pointed at it. Detaching it first avoids that.
    ~TestWindow() override { dtsFrm()->SetDataSet(nullptr); }
};

}  // namespace

// Drives whole windows against one database that is created and filled once. A test sets the
// session globals, opens a window with created() and compares it with what the database returns
// when asked directly. Changes made by one test stay for the next unless it removes them, so
// expected counts are read at the time of the check and not written down as numbers.
class TstFormsMaestro : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // The clerk registered in the demo data; session() signs in as this user.
    QString m_user;
    // The boxes shown since init(), in order. An empty list means that nothing was reported.
    QList<Dialogs::Message> m_messages;
    // The reply to boxes that offer a choice; a plain OK box gets mrOk whatever stands here.
    Dialogs::Result m_answer = Dialogs::mrOk;

    // Needs calling again after a test has taken the answerer out.
    void answerAll()
    {
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            m_messages.append(m);
            return m.buttons == Dialogs::Ok ? Dialogs::mrOk : m_answer;
        });
    }

    // Fills the globals that start-up reads, so it must run before created(). A second call in the
    // same test replaces the whole session, which is how a test picks another company or adds a
    // clause.
    void session(const QString &company = u"1"_qs, const QString &clause = {})
    {
        // Start-up writes into these globals too, such as the signed-in user; without the reset a
        // test could pass on values left by the previous window.
        ResetSessionGlobals();
        // The window signs in to the same database that the test queries directly.
        const SConnectionParams p = m_db.params();
        gStProtocolo = p.protocol;
        gStAliasCnx = p.alias;
        gStParSrv = p.server;
        gStParUsu = m_user;
        gStParPas = p.password;
        gStParEmp = company;
        gStParHpv = clause;
    }

    // An exception out of Create() goes on to the caller, and the half-started window is freed on
    // the way.
    std::unique_ptr<TestWindow> created()
    {
        auto w = std::make_unique<TestWindow>();
        w->Create();
        return w;
    }

    // Counts rows in the database itself, past the window and its conditions. The text is pasted
    // in as it stands, so an OR joined to another condition needs its own parentheses.
    int stored(const QString &where)
    {
        return m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE "_qs + where).toInt();
    }

    // Every row of the list, read to its end.
    static QList<int> companiesOf(SClientDataSet *ds)
    {
        QList<int> r;
        // The field follows the current row, so one lookup serves the whole loop.
        SField *f = ds->FieldByName(u"COD_EMPR"_qs);
        // The walk fetches the remaining packets and leaves the list at its end; callers rely on
        // the first and must allow for the second.
        for (ds->First(); !ds->Eof(); ds->Next())
            r << f->AsInteger();
        return r;
    }

    // Writes straight to the database, so an open list does not learn of it: insert before calling
    // created(). The caller also deletes the row, since the database is shared.
    void insertHeader(int empr, double empl, const QString &cont)
    {
        m_db.exec(
            u"INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ, "
            "FEC_DEJA, CAS_CONT, ADJ_GUID) VALUES ('ADMIN', :H, 'A', :E, :L, :C, 'RV', NULL, NULL, NULL)"_qs,
            {{u"H"_qs, QDateTime(QDate(2025, 1, 2), QTime(10, 0))}, {u"E"_qs, empr}, {u"L"_qs, empl}, {u"C"_qs, cont}});
    }

private slots:
    void initTestCase()
    {
        // The tables have to exist before the demo rows go in, and the clerk is looked up among
        // those rows.
        m_db.createSchema();
        m_db.fillDemo();
        m_user = CnmTest::demoClerk(m_db);
        // More than one packet of 5, or the tests of partly read lists would prove nothing.
        QVERIFY(stored(u"COD_EMPR = 1"_qs) > 5);
        // Company 7 needs rows because "every row belongs to 7" also holds for an empty list.
        QVERIFY(stored(u"COD_EMPR = 7"_qs) > 0);
    }

    void init()
    {
        m_messages.clear();
        m_answer = Dialogs::mrOk;
        // Done before each test, since cleanup() and some tests take the answerer out.
        answerAll();
        // The tag carries the current company; zero keeps a number left by the last window from
        // passing for a fresh one.
        Application::SetTag(0);
        session();
    }

    // The answerer points at this object and would otherwise go on recording after the test.
    void cleanup() { Dialogs::SetAnswerer({}); }

    void startUpSignsInAndOpensTheCompanysRows()
    {
        // SQLite checks no password; PostgreSQL gets the test server's.
        if (!CnmTest::isPg())
            gStParPas = u"secreto"_qs;
        // Copied now, because start-up empties gStParPas once it is connected.
        const QString password = gStParPas;
        auto w = created();
        // The message argument may be evaluated even when the check holds, hence the guard before
        // taking the first element.
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
        // The user code is kept in upper case and cut to 8 characters, the size of ACT_USUA.
        QCOMPARE(gStCodiUsua, m_user.toUpper().left(8));
        // the user's copy is taken; the load's copy is not kept once connected
        QCOMPARE(gStPassUsua, password);
        QVERIFY(gStParPas.isEmpty());
        QCOMPARE(gStCodiEmpr, u"1"_qs);
        QCOMPARE(gStTipoUsuario, u"AD"_qs);
        QCOMPARE(Application::Tag(), 1);
        // Start-up chooses the company through the same handler as the clerk does, and does so
        // once.
        QCOMPARE(w->companyChanges, 1);
        QStringList companies;
        // The company number is the item's data; the visible text plays no part in finding it.
        for (int i = 0; i < w->cmbEmpresa()->count(); ++i)
            companies << w->cmbEmpresa()->itemData(i).toString();
        QCOMPARE(companies, QStringList({u"1"_qs, u"2"_qs, u"7"_qs, u"12"_qs}));
        QCOMPARE(w->cmbEmpresa()->currentData().toInt(), 1);

        SClientDataSet *ds = w->headers.get();
        QVERIFY(ds->Active());
        // The company condition travels beside the query, so its text is still the one set in the
        // constructor.
        QCOMPARE(ds->SQL().first(), u"SELECT * FROM NM_PRDEF"_qs);
        const QList<int> rows = companiesOf(ds);
        // Equal counts show that the rows after the first packet were read too.
        QCOMPARE(rows.size(), stored(u"COD_EMPR = 1"_qs));
        QVERIFY(std::all_of(rows.begin(), rows.end(), [](int c) { return c == 1; }));
        // Compared after the walk above, when all packets are in.
        QCOMPARE(w->DBGFrm()->Model()->rowCount(), rows.size());
    }

    void startUpObjects()
    {
        auto w = created();
        // Each part is looked up by its object name, so renaming one breaks this list even if its
        // accessor still works.
        for (const char *name :
             {"PnlFrmPrncpal", "PnlGrdFrm", "DBGFrm",     "ScBFrm",     "Panel2",    "pnlAuditor",
              "PnlStatus",     "PnlMenu",   "spbReporte", "spbPreview", "DBQbe1",    "NotasZibral",
              "PnlFiltQbe",    "ZNvgdrFrm", "MMnFrm",     "Archivo1",   "Imprimir3", "PrepararPgina1",
              "Imprimir1",     "dtsFrm",    "DCOMCnction"})
            QVERIFY2(w->findChild<QObject *>(QString::fromLatin1(name)), name);
        QVERIFY(w->DBGFrm()->parentWidget() == w->PnlGrdFrm());
        QVERIFY(w->pnlAuditor()->parentWidget() == w->Panel2());
        QVERIFY(w->Panel2()->parentWidget() == w->PnlFrmPrncpal());
        QVERIFY(w->DCOMCnction()->Connected());
        w->CambiarTamano(700, 500);
        QCOMPARE(w->size(), QSize(700, 500));
        // Changes the height alone: the width stays at the 700 set just before.
        w->CambiarAltura(450);
        QCOMPARE(w->size(), QSize(700, 450));
    }

    // The parts come from a form: each is found by its name, of its class,
    // under its panel, with the caption and hint the clerk sees.
    void partsHaveTheirNamesPlacesAndTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        // Text and tooltip left out are expected to be empty, not skipped.
        const auto row = [](const char *name, const char *cls, const char *parent, const QString &text = {},
                            const QString &tip = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                                << text << tip;
        };
        // An empty parent name means the window itself, which has no object name.
        row("MMnFrm", "QMenuBar", "");
        row("Archivo1", "QMenu", "MMnFrm", u"&Archivo"_qs);
        row("Imprimir3", "QAction", "Archivo1", u"&Imprimir..."_qs);
        row("PrepararPgina1", "QAction", "Archivo1", u"&Preparar página..."_qs);
        row("Imprimir1", "QAction", "Archivo1", u"&Vista preliminar"_qs);
        row("PnlMenu", "QFrame", "");
        row("spbReporte", "QToolButton", "PnlMenu", u"Imprimir"_qs, u"Imprimir el reporte"_qs);
        row("spbPreview", "QToolButton", "PnlMenu", u"Vista previa"_qs, u"Ver el reporte en pantalla"_qs);
        // The suite's own buttons keep the captions they give themselves.
        row("DBQbe1", "TZSDBQbe", "PnlMenu", u"Consulta"_qs, u"Consulta por ejemplo"_qs);
        row("NotasZibral", "TZNotas", "PnlMenu", u"Notas"_qs, u"Notas Zibral"_qs);
        row("ZNvgdrFrm", "TZNavegador", "PnlMenu");
        row("cmbEmpresa", "QComboBox", "PnlMenu");
        row("PnlFiltQbe", "QFrame", "");
        // Other tests use this label as a PlainElidedLabel; the class name its meta-object reports
        // is QLabel.
        row("lblFiltQbe", "QLabel", "PnlFiltQbe");
        row("btnQuitarQbe", "QToolButton", "PnlFiltQbe", u"Quitar consulta"_qs);
        row("PnlFrmPrncpal", "QFrame", "");
        row("SplFrm", "QSplitter", "PnlFrmPrncpal");
        row("PnlGrdFrm", "QFrame", "SplFrm");
        row("DBGFrm", "TZibralDBgrid", "PnlGrdFrm");
        row("ScBFrm", "QScrollArea", "SplFrm");
        // QScrollArea moves its widget under its own viewport, which Qt gives this name, so the
        // parent is not ScBFrm.
        row("ScBFrmContenido", "QWidget", "qt_scrollarea_viewport");
        row("Panel2", "QFrame", "PnlFrmPrncpal");
        row("pnlAuditor", "QLabel", "Panel2");
        row("PnlStatus", "QLabel", "Panel2", u"Lista cerrada"_qs);
    }
    void partsHaveTheirNamesPlacesAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        // Only constructed, without Create(): names, places and texts must be there before any
        // session or server.
        TfrmFormaMaestro w;
        QObject *part = w.findChild<QObject *>(name);
        QVERIFY(part);
        // The exact class is compared, so a suite widget replaced by its Qt base would fail.
        QCOMPARE(QString::fromLatin1(part->metaObject()->className()), className);
        QVERIFY(part->parent());
        QCOMPARE(part->parent()->objectName(), parentName);
        // A QMenu keeps its caption in "title", the buttons, labels and actions in "text".
        const char *caption = qobject_cast<QMenu *>(part) ? "title" : "text";
        // Frames, splitters and the grid have no caption property, so their text is not compared.
        if (part->metaObject()->indexOfProperty(caption) >= 0)
            QCOMPARE(part->property(caption).toString(), text);
        // Actions are left out because a QAction without a tooltip of its own makes one from its
        // text.
        if (part->isWidgetType())
            QCOMPARE(part->property("toolTip").toString(), toolTip);
    }

    // The menu bar runs across the top above the margins and the spacing,
    // the company label reaches its list, and Ctrl+P still prints.
    void formKeepsTheWindowsArrangement()
    {
        TfrmFormaMaestro w;
        QVERIFY(w.layout());
        QCOMPARE(w.layout()->menuBar(), w.MMnFrm());
        // A layout's menu bar is not one of its items; as an item it would be pushed down by the
        // margins and the spacing.
        QCOMPARE(w.layout()->indexOf(w.MMnFrm()), -1);
        QCOMPARE(w.layout()->spacing(), 2);
        QCOMPARE(w.layout()->contentsMargins(), QMargins());
        QCOMPARE(w.Imprimir3()->shortcut(), QKeySequence(QKeySequence::Print));
        // isVisibleTo() works before the window is shown, when isVisible() would be false for
        // every part.
        QVERIFY(!w.PnlFiltQbe()->isVisibleTo(&w));
        QCOMPARE(w.ScBFrm()->widget(), w.RecordPanel());
        // Only direct children count, so labels nested inside other parts of the panel do not
        // disturb the check.
        const QList<QLabel *> labels = w.PnlMenu()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), u"&Empresa:"_qs);
        // The buddy makes the & in the caption work: Alt+E goes to the company list.
        QCOMPARE(labels.first()->buddy(), w.cmbEmpresa());
        QVERIFY(w.objectName().isEmpty());

        w.resize(800, 600);
        // The layout settles positions once the window is shown, so the geometry below is read
        // after that.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.MMnFrm()->geometry().top(), 0);
        // QRect::bottom() is the last row of pixels inside, so the next part starts at bottom() +
        // 1. No spacing comes between here.
        QCOMPARE(w.PnlMenu()->geometry().top(), w.MMnFrm()->geometry().bottom() + 1);
        // The extra 2 is the layout's spacing. The hidden filter panel between these two takes up
        // neither height nor spacing.
        QCOMPARE(w.PnlFrmPrncpal()->geometry().top(), w.PnlMenu()->geometry().bottom() + 1 + 2);
        QCOMPARE(w.PnlFrmPrncpal()->geometry().bottom(), w.height() - 1);
    }

    void companyChangeReopensTheListForTheNewCompany()
    {
        auto w = created();
        QComboBox *cmb = w->cmbEmpresa();
        const int index = cmb->findData(7);
        cmb->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice, so the
        // test emits it to play the clerk.
        emit cmb->activated(index);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(Application::Tag(), 7);
        // One change from start-up and one from this choice.
        QCOMPARE(w->companyChanges, 2);
        SClientDataSet *ds = w->headers.get();
        // The condition for company 1 has been replaced, not joined by a second one, which would
        // leave no rows.
        QCOMPARE(ProviderConditions::Describe(ProviderConditions::Get(ds, TfrmFormaMaestro::PartEmpresa())),
                 u"(COD_EMPR = 7)"_qs);
        QCOMPARE(ds->SQL().size(), 2);  // the query itself as it was
        const QList<int> rows = companiesOf(ds);
        QCOMPARE(rows.size(), stored(u"COD_EMPR = 7"_qs));
        QVERIFY(std::all_of(rows.begin(), rows.end(), [](int c) { return c == 7; }));
    }

    // Leaving the company leaves its edited row: the row is saved first.
    void companyChangePostsTheEditedRow()
    {
        auto w = created();
        SClientDataSet *ds = w->headers.get();
        // The key is taken before the change, because afterwards the list stands on another
        // company's row.
        const double empl = ds->FieldByName(u"COD_EMPL"_qs)->AsFloat();
        const QString cont = ds->FieldByName(u"NRO_CONT"_qs)->AsString();
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"ZZ"_qs);
        const int index = w->cmbEmpresa()->findData(2);
        w->cmbEmpresa()->setCurrentIndex(index);
        emit w->cmbEmpresa()->activated(index);
        QCOMPARE(Application::Tag(), 2);
        // The database is asked, not the list. COD_MDEJ is a fixed column of 5, so an engine may
        // return ZZ with blanks behind it, hence the trimming.
        QCOMPARE(
            m_db.queryValue(u"SELECT COD_MDEJ FROM NM_PRDEF WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C"_qs,
                            {{u"L"_qs, empl}, {u"C"_qs, cont}})
                .toString()
                .trimmed(),
            u"ZZ"_qs);
    }

    void unknownCompanyIsReportedAndTheListStaysClosed()
    {
        // Replaces the session that init() has set up for company 1.
        session(u"99"_qs);
        auto w = created();
        // The unknown company is shown in a box and created() still returns, unlike the
        // unregistered user, whose exception leaves Create().
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(u"99"_qs), qPrintable(m_messages[0].text));
        QCOMPARE(m_messages[0].icon, Dialogs::Error);
        QVERIFY(!w->headers->Active());
        // No company is selected, so the list does not name one whose rows are not shown.
        QCOMPARE(w->cmbEmpresa()->currentIndex(), -1);
        QCOMPARE(w->PnlStatus()->text(), u"Lista cerrada"_qs);
        // Choosing a company the server holds opens it.
        const int index = w->cmbEmpresa()->findData(7);
        w->cmbEmpresa()->setCurrentIndex(index);
        emit w->cmbEmpresa()->activated(index);
        QVERIFY(w->headers->Active());
        QCOMPARE(Application::Tag(), 7);
    }

    void unregisteredUserIsRefused()
    {
        session();
        gStParUsu = u"NADIE"_qs;
        // The exception passes through created(), and its text must name the refused user.
        const QString refusal = CnmTest::raisedMessage([&] { created(); });
        QVERIFY2(refusal.contains(u"NADIE"_qs), qPrintable(refusal));
        // The user code is set by a successful sign-in only.
        QVERIFY(gStCodiUsua.isEmpty());
    }

    void filterClauseNarrowsTheList_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("where");  // the same rows, asked of the database directly
        QTest::newRow("comparison") << u"AND COD_MDEJ = 'RV'"_qs << u"COD_MDEJ = 'RV'"_qs;
        // Lower case on one side and upper case on the other: the window's clause must find the
        // same rows as the database's own SQL.
        QTest::newRow("OR in parentheses") << u"and (cod_mdej = 'RV' or cod_mdej = 'DJ') and fec_deja is not null"_qs
                                           << u"(COD_MDEJ = 'RV' OR COD_MDEJ = 'DJ') AND FEC_DEJA IS NOT NULL"_qs;
        QTest::newRow("date as text") << u"AND FEC_DEJA >= '2024-03-01'"_qs << u"FEC_DEJA >= '2024-03-01'"_qs;
        // The doubled quotes keep all of it one contract number. No row has it, so the direct
        // count uses a condition that is false for each row.
        QTest::newRow("injection is a literal") << u"AND NRO_CONT = 'x'' OR ''1''=''1'"_qs << u"1 = 0"_qs;
    }
    void filterClauseNarrowsTheList()
    {
        QFETCH(QString, clause);
        QFETCH(QString, where);
        session(u"1"_qs, clause);
        auto w = created();
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
        QVERIFY(w->headers->Active());
        // The parentheses keep an OR in the row's condition from escaping the company condition.
        QCOMPARE(w->headers->RecordCount(), stored(u"COD_EMPR = 1 AND ("_qs + where + u")"_qs));
        QVERIFY(w->PnlFiltQbe()->isVisibleTo(w.get()));
    }

    void malformedFilterClauseKeepsTheListClosed_data()
    {
        QTest::addColumn<QString>("clause");
        // The rows fail at different stages: some cannot be parsed, others parse but name a column
        // or a date that the list does not accept.
        QTest::newRow("syntax") << u"AND COD_EMPL = "_qs;
        QTest::newRow("statement") << u"AND 1=1; DELETE FROM NM_PRDEF"_qs;
        QTest::newRow("unknown column") << u"AND NO_EXISTE = 1"_qs;
        QTest::newRow("not a date") << u"AND FEC_DEJA = 'nunca'"_qs;
        // used to overflow the host's stack or freeze the window
        QTest::newRow("12,000 parentheses")
            << u"AND "_qs + QString(12000, u'(') + u"COD_EMPL = 1"_qs + QString(12000, u')');
        QTest::newRow("8,000 NOTs") << u"AND "_qs + u"NOT "_qs.repeated(8000) + u"COD_EMPL = 1"_qs;
        // One value is written out and 99,999 follow, 100,000 in all.
        QTest::newRow("100,000 IN values") << u"AND COD_EMPL IN (1"_qs + u", 1"_qs.repeated(99999) + u")"_qs;
        // 3 << 20 is 3,145,728 blanks. Both comparisons are valid, so length alone is the reason
        // to refuse.
        QTest::newRow("3 MB") << u"AND COD_EMPL = 1"_qs + QString(3 << 20, u' ') + u"AND COD_EMPL = 2"_qs;
    }
    void malformedFilterClauseKeepsTheListClosed()
    {
        QFETCH(QString, clause);
        session(u"1"_qs, clause);
        auto w = created();  // the load itself goes on
        // One box for one bad clause, and created() returns normally.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(u"cláusula de filtro"_qs), qPrintable(m_messages[0].text));
        // The message has to stay readable even when the clause runs to megabytes, so it cannot
        // quote it whole.
        QVERIFY2(m_messages[0].text.size() < 1000, qPrintable(m_messages[0].text.left(1000)));
        QVERIFY(!w->headers->Active());
        QVERIFY(!w->MotivoListaCerrada().isEmpty());
        // The company handler ran to its end although the list stayed closed.
        QCOMPARE(w->companyChanges, 1);
        // Nor does a company change open it unfiltered.
        const int index = w->cmbEmpresa()->findData(7);
        w->cmbEmpresa()->setCurrentIndex(index);
        emit w->cmbEmpresa()->activated(index);
        // Opening without the clause would show more rows than the host asked for, so the list
        // stays closed for the new company too.
        QVERIFY(!w->headers->Active());
        // The rows are still there, so the DELETE written into one of the clauses did not run.
        QVERIFY(stored(u"1 = 1"_qs) > 0);
    }

    // Markup stored in the database or written into the host's clause is
    // shown as written: the audit stamp, the filter panel and its tooltip,
    // and the message and status tooltip of a clause that is refused.
    void outsideTextsShownAsWritten_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::newRow("image") << uR"(<img src="/tmp/cnm-x.png">)"_s;
        QTest::newRow("bold") << u"<b>Zz</b>"_s;
        QTest::newRow("entity") << u"&lt;&amp;x"_s;
        QTest::newRow("link") << uR"(<a href="http://127.0.0.1/">y</a>)"_s;
        QTest::newRow("table and line break") << u"<table><tr><td>1<br>2"_s;
    }
    void outsideTextsShownAsWritten()
    {
        QFETCH(QString, markup);
        // Gives what a reader sees of a tooltip once Qt has treated it as rich text. Escaped
        // markup comes back as written; markup left raw would vanish or turn into formatting.
        const auto shownAs = [](const QString &toolTip) {
            QTextDocument doc;
            doc.setHtml(toolTip);
            return doc.toPlainText();
        };
        // For example, "<b>Zz</b>" becomes "<b>Zz</b", its first 8 characters.
        const QString user = markup.left(8);  // the field's size
        insertHeader(1, 990001, u"MARKUP"_s);
        // insertHeader() writes ADMIN as the user, so the markup is put in afterwards.
        m_db.exec(u"UPDATE NM_PRDEF SET ACT_USUA = :U WHERE COD_EMPR = 1 AND COD_EMPL = 990001"_s, {{u"U"_s, user}});
        // Runs on every way out, including a failed check, which returns from the test at once.
        const auto remove = qScopeGuard([this] { m_db.exec(u"DELETE FROM NM_PRDEF WHERE COD_EMPL = 990001"_s); });

        QString literal = user;
        // Quotes in the value are doubled so that it stays one literal in the clause.
        session(u"1"_s, u"AND ACT_USUA = '%1'"_s.arg(literal.replace(u'\'', u"''"_s)));
        {
            auto w = created();
            QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
            QCOMPARE(w->headers->RecordCount(), 1);
            // The label's format is checked as well as its text, because text() returns the same
            // string even where the label would render it as markup.
            QCOMPARE(w->pnlAuditor()->textFormat(), Qt::PlainText);
            QVERIFY2(w->pnlAuditor()->text().startsWith(u"Usuario: "_s + user + u"   "_s),
                     qPrintable(w->pnlAuditor()->text()));
            auto *filter = w->findChild<PlainElidedLabel *>(u"lblFiltQbe"_s);
            QVERIFY(filter);
            QCOMPARE(filter->textFormat(), Qt::PlainText);
            QVERIFY2(filter->FullText().contains(user), qPrintable(filter->FullText()));
            // The tooltip holds escaped text, so it is compared as rendered and not character by
            // character.
            QCOMPARE(shownAs(filter->toolTip()), filter->FullText());
        }

        // Forgets the first window's boxes so that the count below covers the second one alone.
        m_messages.clear();
        session(u"1"_s, u"AND ACT_USUA = "_s + markup);  // no quotes: refused
        auto w = created();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(markup), qPrintable(m_messages[0].text));
        QVERIFY(!w->headers->Active());
        QCOMPARE(w->PnlStatus()->textFormat(), Qt::PlainText);
        QCOMPARE(shownAs(w->PnlStatus()->toolTip()), w->MotivoListaCerrada());
        QVERIFY(w->MotivoListaCerrada().contains(markup));
    }

    // A clause far longer than the window is wide takes one line of the
    // filter panel, cut to its width; the whole clause is in the tooltip,
    // itself bounded.
    void longClauseIsElidedOnOneLine()
    {
        const QString value(200000, u'x');
        session(u"1"_s, u"AND NRO_CONT = '%1'"_s.arg(value));
        auto w = created();
        w->resize(600, 400);
        w->show();
        // The label is cut to its real width, which is known once the window is laid out.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *filter = w->findChild<PlainElidedLabel *>(u"lblFiltQbe"_s);
        QVERIFY(filter);
        QVERIFY(filter->isVisibleTo(w.get()));
        QVERIFY(!filter->wordWrap());
        QVERIFY(filter->width() <= w->width());
        const QStringList lines = filter->text().split(u'\n');
        // Cutting works line by line and must neither drop a line nor wrap one into two.
        QCOMPARE(lines.size(), filter->FullText().split(u'\n').size());
        // contentsRect() is the room left for text inside the frame, so it is the width that
        // counts.
        for (const QString &line : lines)
            QVERIFY(filter->fontMetrics().horizontalAdvance(line) <= filter->contentsRect().width());
        // The end mark and the tooltip's bound are checked only where the label holds the whole
        // value; any other text just has to fit.
        if (filter->FullText().contains(value)) {
            QVERIFY(filter->text().endsWith(QChar(0x2026)));
            QVERIFY(filter->toolTip().size() < 10000);
        }
    }

    // Hostile texts typed (or set) into each editable field of a header: a
    // text is stored as the field holds it (cut to its size), or refused
    // with a message and the row kept for correction; no other row changes.
    void hostileTextsReachOnlyTheirRow_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        // a NUL or an unpaired surrogate would be stored as another text
        const QList<std::tuple<const char *, QString, bool>> texts{
            {"quotes", u"O'Br\"ie''n"_s, false},
            {"stacked statement", u"x'; DELETE FROM NM_PRDEF; --"_s, false},
            {"comment markers", u"/* a */ -- b #"_s, false},
            {"or 1=1", u"' OR 1=1 --"_s, false},
            {"markup", u"<img src=\"x\">"_s, false},
            {"NUL", QString(reinterpret_cast<const QChar *>(u"a\0b"), 3), true},
            {"control characters", u"\x01\x1b[2J\x7f\t"_s, false},
            {"right-to-left mark", u"\u202Eabc\u200F"_s, false},
            {"unpaired surrogate", QString(QChar(0xD800)) + u"x"_s, true},
            {"100,000 characters", QString(100000, u'Q'), false},
        };
        // Each text field meets each text, and the row name combines both, as in "NRO_CONT
        // markup".
        for (const char *field : {"ACT_USUA", "NRO_CONT", "COD_MDEJ"})
            for (const auto &[name, text, refused] : texts)
                QTest::addRow("%s %s", field, name) << QString::fromLatin1(field) << text << refused;
        // The outcome depends on the field's type: COD_EMPR is a 16-bit number and ends at 32767,
        // while COD_EMPL is a float and takes 2147483648 without trouble.
        const QList<std::tuple<const char *, const char *, QString, bool>> values{
            {"COD_EMPR", "int16 top", u"32767"_s, false},
            {"COD_EMPR", "int16 past top", u"32768"_s, true},
            {"COD_EMPR", "int16 below bottom", u"-32769"_s, true},
            {"COD_EMPR", "int32 past top", u"2147483648"_s, true},
            {"COD_EMPL", "int32 past top", u"2147483648"_s, false},
            {"COD_EMPL", "negative", u"-5"_s, false},
            {"COD_EMPL", "not a number", u"1 OR 1=1"_s, true},
            {"FEC_DEJA", "31 February", u"31/02/2024"_s, true},
            {"FEC_DEJA", "year 0", u"01/01/0000"_s, true},
            {"FEC_DEJA", "year 9999", u"31/12/9999"_s, false},
            {"FEC_DEJA", "injection", u"01/01/2024'; DROP TABLE NM_PRDEF; --"_s, true},
        };
        for (const auto &[field, name, text, refused] : values)
            QTest::addRow("%s %s", field, name) << QString::fromLatin1(field) << text << refused;
    }
    void hostileTextsReachOnlyTheirRow()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        // the case's row is the one with its employee or its contract, one
        // of which the hostile text leaves alone
        static int serial = 0;
        // Each data row gets its own employee and contract, 880001 with H-880001 first, so cases
        // cannot meet each other's rows.
        const int employee = 880000 + ++serial;
        const QString contract = u"H-%1"_s.arg(employee);
        const QVariantMap key{{u"K"_s, employee}, {u"N"_s, contract}};
        const QString itsRow = u"(COD_EMPL = :K OR NRO_CONT = :N)"_s;
        // A picture of the whole table except the case's own row. The fixed order lets the two
        // pictures be compared element by element.
        const auto others = [&] {
            return m_db.queryRows(
                u"SELECT * FROM NM_PRDEF WHERE NOT "_s + itsRow + u" ORDER BY COD_EMPR, COD_EMPL, NRO_CONT"_s, key);
        };
        // Declared before the window and therefore run after it is destroyed, on success and on a
        // failed check alike.
        const auto remove = qScopeGuard([&] { m_db.exec(u"DELETE FROM NM_PRDEF WHERE "_s + itsRow, key); });
        const QList<SRow> before = others();
        auto w = created();
        SClientDataSet *ds = w->headers.get();
        QVERIFY(ds->Active());

        QString message;
        try {
            // A complete, valid row is built first and the hostile text overwrites one field of
            // it, so a refusal can only come from that text.
            ds->Append();
            ds->FieldByName(u"COD_EMPR"_s)->SetAsString(u"1"_s);
            ds->FieldByName(u"COD_EMPL"_s)->SetAsString(QString::number(employee));
            ds->FieldByName(u"NRO_CONT"_s)->SetAsString(contract);
            ds->FieldByName(u"COD_MDEJ"_s)->SetAsString(u"RV"_s);
            ds->FieldByName(field)->SetAsString(text);
        } catch (const Exception &e) {
            message = e.Message();
        }
        SField *f = ds->FieldByName(field);
        // Read before Post(), so it is what the field kept of the text after any cutting, not what
        // came back from the server.
        const QString held = f->AsString();
        // A text may be refused when it is set or when the row is saved. Post() is tried only if
        // setting went through, and either refusal ends up in message.
        if (message.isEmpty()) {
            try {
                ds->Post();
            } catch (const Exception &e) {
                message = e.Message();
            }
        }
        // Holds in the two good cases: no message for an accepted text, a message for a refused
        // one.
        QVERIFY2(message.isEmpty() != refused, qPrintable(message));
        if (refused) {
            // refused in words, the row still there to be corrected
            QVERIFY(!message.trimmed().isEmpty());
            // A refusal must not drop the row: it is still being inserted, so the clerk can
            // correct it.
            QCOMPARE(ds->State(), dsInsert);
            // Ends the insert, so the unsaved row is not left pending when the window goes.
            ds->Cancel();
            QCOMPARE(m_db.queryRows(u"SELECT * FROM NM_PRDEF WHERE "_s + itsRow, key).size(), 0);
        } else {
            // Found by employee or contract, so the row turns up even when the tested field is one
            // of the two.
            const QList<SRow> rows = m_db.queryRows(u"SELECT "_s + field + u" FROM NM_PRDEF WHERE "_s + itsRow, key);
            QCOMPARE(rows.size(), 1);
            const QVariant stored = rows.first().value(0);
            if (f->DataType() == ftString || f->DataType() == ftFixedChar) {
                // held as the field cut it; trailing blanks are the engine's padding
                QString got = stored.toString();
                // Only blanks are taken off the end. trimmed() would also remove the tab that ends
                // the control characters case, and with it part of the text under test.
                while (got.endsWith(u' '))
                    got.chop(1);
                QString want = held;
                while (want.endsWith(u' '))
                    want.chop(1);
                // The 100,000 characters are accepted because the field cuts them to its size.
                QVERIFY(want.size() <= f->Size());
                QCOMPARE(got, want);
            } else {
                // Numbers and dates come back in the engine's own type, so the stored value is put
                // through the field's formatting before comparing.
                QCOMPARE(f->TextOf(stored), held);
            }
        }
        // A statement smuggled in with the text would show here as a missing or altered row.
        QCOMPARE(others(), before);
    }

    void queryByExampleMatchesLiterally_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("found");
        // The contract exists in companies 1 and 7, yet it is expected once: the company condition
        // stays in force during the query.
        const QStringList both = {u"Q'1 OR 1=1"_qs};
        QTest::newRow("quote and keywords") << int(qoEqual) << u"Q'1 OR 1=1"_qs << both;
        QTest::newRow("injection") << int(qoEqual) << u"x' OR '1'='1"_qs << QStringList();
        // As a wildcard, % would find every contract of the company.
        QTest::newRow("percent is no wildcard") << int(qoContains) << u"%"_qs << QStringList{u"50%_OFF"_qs};
        // As wildcards, %_ after the 0 would also match 50X1OFF, which is inserted for this
        // purpose.
        QTest::newRow("underscore is no wildcard") << int(qoContains) << u"0%_"_qs << QStringList{u"50%_OFF"_qs};
        QTest::newRow("statement text") << int(qoStartsWith) << u"DROP"_qs << QStringList{u"DROP TABLE"_qs};
    }
    void queryByExampleMatchesLiterally()
    {
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QStringList, found);
        for (const QString &c : {u"Q'1 OR 1=1"_qs, u"50%_OFF"_qs, u"DROP TABLE"_qs, u"50X1OFF"_qs})
            insertHeader(1, 990001, c);
        insertHeader(7, 990001, u"Q'1 OR 1=1"_qs);  // another company's row stays out
        // Opened after the inserts, so the new rows are in the list.
        auto w = created();
        TZSDBQbe *qbe = w->DBQbe1();
        // Setting the criteria and applying them are separate steps; the list is read after
        // Aplicar().
        qbe->SetCriteria({{u"NRO_CONT"_qs, TQbeOperator(op), value}});
        qbe->Aplicar();
        QStringList got;
        SClientDataSet *ds = w->headers.get();
        // NRO_CONT is a fixed column of 12, so the padding has to go before comparing.
        for (ds->First(); !ds->Eof(); ds->Next())
            got << ds->FieldByName(u"NRO_CONT"_qs)->AsString().trimmed();
        QCOMPARE(got, found);
        const QList<int> companies = companiesOf(ds);
        QVERIFY(std::all_of(companies.begin(), companies.end(), [](int c) { return c == 1; }));
        QVERIFY(w->PnlFiltQbe()->isVisibleTo(w.get()));
        // Clearing drops the query but keeps the company: the count returns to company 1's rows,
        // not to the whole table.
        qbe->Limpiar();
        // Both sides still include the rows inserted above, which are deleted only afterwards.
        QCOMPARE(ds->RecordCount(), stored(u"COD_EMPR = 1"_qs));
        m_db.exec(u"DELETE FROM NM_PRDEF WHERE COD_EMPL = 990001"_qs);
    }

    // The count shows once the list was read to its end; the status line
    // never reads it for the count.
    void statusShowsPositionAndCountWhenKnown()
    {
        auto w = created();
        SClientDataSet *ds = w->headers.get();
        // Only the first packet is in, so the total is unknown and the text below gives the
        // position alone.
        QCOMPARE(ds->FetchedCount(), 5);
        QCOMPARE(w->PnlStatus()->text(), u"Consultando · Registro 1"_qs);
        // Positions count from 0 and the status from 1, so 2 shows as 3. Row 3 lies within the
        // first packet of 5 and needs no fetch.
        ds->MoveTo(2);
        QCOMPARE(w->PnlStatus()->text(), u"Consultando · Registro 3"_qs);
        QCOMPARE(ds->FetchedCount(), 5);
        // Going to the last row reads the list to its end, and from then on the total is known.
        ds->Last();
        const int n = stored(u"COD_EMPR = 1"_qs);
        // One arg() fills both places, since %1 appears twice and position and total are equal on
        // the last row.
        QCOMPARE(w->PnlStatus()->text(), u"Consultando · Registro %1 de %1"_qs.arg(n));
        ds->Edit();
        QCOMPARE(w->PnlStatus()->text(), u"Modificando · Registro %1 de %1"_qs.arg(n));
        ds->Cancel();
        QVERIFY(w->pnlAuditor()->text().contains(u"Usuario: "_qs));
    }

    void closingWithAnEditedRowAsks()
    {
        auto w = created();
        SClientDataSet *ds = w->headers.get();
        const double empl = ds->FieldByName(u"COD_EMPL"_qs)->AsFloat();
        const QString cont = ds->FieldByName(u"NRO_CONT"_qs)->AsString();
        // Asks the database anew at each call, so it tells whether an edit was really saved.
        auto mdej = [&] {
            return m_db
                .queryValue(u"SELECT COD_MDEJ FROM NM_PRDEF WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C"_qs,
                            {{u"L"_qs, empl}, {u"C"_qs, cont}})
                .toString()
                .trimmed();
        };
        const QString before = mdej();

        // No one to answer: cancelled, and said.
        Dialogs::SetAnswerer({});
        // From here the yes/no question falls to the headless default, No: the edit is dropped and
        // the close goes ahead.
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"NO"_qs);
        {
            StderrCapture err;
            // true means the window agreed to close; the object itself lives on in w and is used
            // again below.
            QVERIFY(w->close());
            const QString said = err.text();
            QVERIFY2(said.contains(u"cambios sin grabar"_qs), qPrintable(said));
        }
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(mdej(), before);

        // Answered yes: saved.
        answerAll();
        // The answer for a choice of buttons; it stays Yes for the failing save at the end as
        // well.
        m_answer = Dialogs::mrYes;
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"SI"_qs);
        QVERIFY(w->close());
        // The first close went to stderr and not to the answerer, so this is the only recorded
        // box.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].buttons, Dialogs::YesNo);
        QCOMPARE(mdej(), u"SI"_qs);

        // A save that fails keeps the window open.
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->Clear();  // required
        // The answer is Yes again, but the required field is empty, so saving fails and the close
        // is refused. Closing anyway would lose the edit.
        QVERIFY(!w->close());
        QCOMPARE(ds->State(), dsEdit);
        // Drops the row that cannot be saved, so the window goes away with nothing pending.
        ds->Cancel();
    }
};

CNM_TEST_MAIN(TstFormsMaestro)
#include "tst_forms_maestro.moc"
