// The window's "Historial de cambios": the current header's changes and its
// details', newest first, in a dialog answered by the test.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "UNmPrdefHistory.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "session/globals.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QMenuBar>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

SChange noveltyInsert(double empl, const char *cont, int conc, double total)
{
    SChange c;
    c.kind = SChange::Insert;
    c.columns = {u"COD_EMPR"_s, u"RMT_NOVE"_s, u"COD_EMPL"_s, u"NRO_CONT"_s,
                 u"COD_CONC"_s, u"SEC_CONC"_s, u"VAL_TOTA"_s, u"ACT_USUA"_s};
    c.values = {12, 0, empl, QString::fromLatin1(cont), conc, 1, total, u"OTRO"_s};
    return c;
}

}  // namespace

class TstHistoryWindow : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QString m_user;
    QList<Dialogs::Message> m_messages;
    WindowFixture::ModuleWindow m_ui;

    QAction *item() const { return m_ui.window->findChild<QAction *>(u"HistorialCambios1"_s); }

    // Opens the history as the clerk does and returns what it listed, one
    // text per row, its cells joined by '|'.
    QStringList shownHistory()
    {
        QStringList rows;
        bool shown = false;
        Dialogs::SetDialogHandler([&](QDialog *d) -> int {
            shown = d->objectName() == u"FrmHistorialCambios"_s;
            const QTableWidget *grid = d->findChild<QTableWidget *>(u"GrdHistorial"_s);
            for (int r = 0; grid && r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c)
                    cells.append(grid->item(r, c)->text());
                rows.append(cells.join(u'|'));
            }
            return QDialog::Rejected;
        });
        item()->trigger();
        Dialogs::SetDialogHandler({});
        [&] { QVERIFY(shown); }();
        return rows;
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 12);
        m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, 12}, {u"NOM_EMPR"_s, u"DOCE"_s}, {u"NIT_EMPR"_s, 812.0}});
        for (const char *code : {"RV", "JC"})
            m_db.insert(
                u"NM_MDEJA"_s,
                {{u"COD_EMPR"_s, 12}, {u"COD_MDEJ"_s, QString::fromLatin1(code)}, {u"NOM_MDEJ"_s, u"MOTIVO"_s}});
        m_db.insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, 12}, {u"COD_CONC"_s, 5}, {u"NOM_CONC"_s, u"CONCEPTO"_s}});
        for (double empl : {300.0, 400.0}) {
            const QString cont = u"C%1"_s.arg(empl);
            m_db.insert(u"BI_EMPLE"_s, {{u"COD_EMPR"_s, 12},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NOM_EMPL"_s, u"N"_s},
                                        {u"APE_EMPL"_s, u"A"_s},
                                        {u"COD_INTE"_s, u"I"_s}});
            m_db.insert(u"NM_CONTR"_s, {{u"COD_EMPR"_s, 12},
                                        {u"NRO_CONT"_s, cont},
                                        {u"COD_EMPL"_s, empl},
                                        {u"IND_ACTI"_s, u"A"_s},
                                        {u"FEC_INGR"_s, day(2020, 1, 1)}});
            m_db.insert(u"NM_PRDEF"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                        {u"ACT_HORA"_s, day(2025, 1, 2)},
                                        {u"ACT_ESTA"_s, u"A"_s},
                                        {u"COD_EMPR"_s, 12},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NRO_CONT"_s, cont},
                                        {u"COD_MDEJ"_s, u"RV"_s},
                                        {u"FEC_DEJA"_s, day(2025, 3, 31)}});
        }

        // another clerk's changes, stored before the window opens: a novelty
        // of each header, the first one's then deleted
        SConnectionParams other = m_db.params();
        if (!CnmTest::isPg())
            other.user = u"OTRO"_s;
        auto server = CreateAppServer(other);
        server->applyUpdates(u"DtsPNmPrnov"_s, u"NM_PRNOV"_s, {noveltyInsert(300, "C300", 5, 1500.5)});
        server->applyUpdates(u"DtsPNmPrnov"_s, u"NM_PRNOV"_s, {noveltyInsert(400, "C400", 5, 99)});
        SChange gone = noveltyInsert(300, "C300", 5, 1500.5);
        gone.kind = SChange::Delete;
        gone.original = gone.values;
        gone.values.clear();
        server->applyUpdates(u"DtsPNmPrnov"_s, u"NM_PRNOV"_s, {gone});

        WindowFixture::answerMessages(m_messages);
        m_ui.create(WindowFixture::session(m_db.params(), m_user, u"12"_s, u"clave"_s));
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 300.0);
    }

    void cleanupTestCase()
    {
        m_ui.close();
        Dialogs::SetAnswerer({});
    }

    // The clerk's own edit through the window comes first, then the other
    // clerk's changes of this header's details, newest first; the other
    // header's novelty is not listed.
    void listsTheCurrentHeadersChangesNewestFirst()
    {
        QVERIFY(item());
        QVERIFY(m_ui.window->MMnFrm()->actions().contains(item()));
        QCOMPARE(item()->text(), u"Historial de cambios"_s);

        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        headers->Edit();
        m_ui.dtm->QryNmPrdefCOD_MDEJ->SetAsString(u"JC"_s);
        headers->Post();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));

        const QStringList rows = shownHistory();
        QCOMPARE(rows.size(), 3);
        const QStringList edit = rows[0].split(u'|');
        QCOMPARE(edit[TFrmHistorialCambios::ColUsuario], m_user);
        QCOMPARE(edit[TFrmHistorialCambios::ColOperacion], u"Modificación"_s);
        QCOMPARE(edit[TFrmHistorialCambios::ColRegistro], u"Proyección"_s);
        QCOMPARE(edit[TFrmHistorialCambios::ColClave], u"COD_EMPR=12, COD_EMPL=300, NRO_CONT=C300"_s);
        QVERIFY2(edit[TFrmHistorialCambios::ColCambios].contains(u"Código Dejación: RV → JC"_s), qPrintable(rows[0]));
        QVERIFY(!edit[TFrmHistorialCambios::ColCambios].contains(u"NRO_CONT"_s));
        QVERIFY(!edit[TFrmHistorialCambios::ColFecha].isEmpty());

        const QStringList deleted = rows[1].split(u'|');
        QCOMPARE(deleted[TFrmHistorialCambios::ColOperacion], u"Borrado"_s);
        QCOMPARE(deleted[TFrmHistorialCambios::ColRegistro], u"Novedad"_s);
        QVERIFY2(deleted[TFrmHistorialCambios::ColCambios].contains(u"1500.5 → (vacío)"_s), qPrintable(rows[1]));
        const QStringList inserted = rows[2].split(u'|');
        QCOMPARE(inserted[TFrmHistorialCambios::ColOperacion], u"Inserción"_s);
        QVERIFY2(inserted[TFrmHistorialCambios::ColCambios].contains(u"(vacío) → 1500.5"_s), qPrintable(rows[2]));
        if (!CnmTest::isPg())
            QCOMPARE(inserted[TFrmHistorialCambios::ColUsuario], u"OTRO"_s);
        for (const QString &row : rows)
            QVERIFY2(!row.contains(u"C400"_s), qPrintable(row));
    }

    // A header being typed has no history yet; the item comes back with it.
    void offeredForAStoredHeaderOnly()
    {
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        QVERIFY(item()->isEnabled());
        headers->Insert();
        QVERIFY(!item()->isEnabled());
        headers->Cancel();
        QVERIFY(item()->isEnabled());
        headers->Next();
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 400.0);
        const QStringList rows = shownHistory();
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].contains(u"Inserción|Novedad|COD_EMPR=12, COD_EMPL=400, NRO_CONT=C400"_s),
                 qPrintable(rows[0]));
    }
};

CNM_TEST_MAIN(TstHistoryWindow)
#include "tst_history_window.moc"
