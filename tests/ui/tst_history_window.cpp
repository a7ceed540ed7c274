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
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <optional>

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

    // What the dialog that `open` brings up lists, one text per row, its
    // cells joined by '|'; nothing when no dialog came up.
    std::optional<QStringList> historyShownBy(const std::function<void()> &open)
    {
        std::optional<QStringList> rows;
        Dialogs::SetDialogHandler([&](QDialog *d) -> int {
            rows.emplace();
            [&] { QCOMPARE(d->objectName(), u"FrmHistorialCambios"_s); }();
            const QTableWidget *grid = d->findChild<QTableWidget *>(u"GrdHistorial"_s);
            for (int r = 0; grid && r < grid->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < grid->columnCount(); ++c)
                    cells.append(grid->item(r, c)->text());
                rows->append(cells.join(u'|'));
            }
            return QDialog::Rejected;
        });
        open();
        Dialogs::SetDialogHandler({});
        return rows;
    }

    // Opens the history as the clerk does and returns what it listed.
    QStringList shownHistory()
    {
        const std::optional<QStringList> rows = historyShownBy([this] { item()->trigger(); });
        [&] { QVERIFY(rows); }();
        return rows.value_or(QStringList());
    }

    // Right-clicks the label and clicks the first entry of the menu that pops
    // up (closing the menu when the click left it open); returns the menu's
    // entries, nothing when no menu popped up.
    std::optional<QList<QAction *>> chooseFromContextMenu(QLabel *label)
    {
        std::optional<QList<QAction *>> entries;
        // the menu runs its own loop: wait for it there
        QTimer inMenu;
        inMenu.setInterval(0);
        connect(&inMenu, &QTimer::timeout, label, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            inMenu.stop();
            entries = menu->actions();
            if (!menu->actions().isEmpty())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
            if (menu->isVisible())
                menu->close();
        });
        inMenu.start();
        const QPoint at = label->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, label->mapToGlobal(at));
        QApplication::sendEvent(label, &event);
        inMenu.stop();
        return entries;
    }

    // The tooltip the label shows at its middle; empty when it shows none.
    static QString tooltipOf(QLabel *label)
    {
        // a tip already up is replaced at once by the next: start from a known one
        const QString before = u"(antes)"_s;
        const QPoint at = label->rect().center();
        QToolTip::showText(label->mapToGlobal(at), before, label);
        QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
        QApplication::sendEvent(label, &help);
        const QString shown = QToolTip::text();
        QToolTip::hideText();
        return shown == before ? QString() : shown;
    }

    // The status and audit labels: a double-click, or their context menu.
    static void addLabelRows()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("viaMenu");
        for (const char *label : {"PnlStatus", "pnlAuditor"}) {
            QTest::addRow("%s double-click", label) << QString::fromLatin1(label) << false;
            QTest::addRow("%s context menu", label) << QString::fromLatin1(label) << true;
        }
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

    // Where the clerk looks for who changed the record, the menu item's
    // dialog opens with the same rows.
    void labelsOpenTheSameHistory_data() { addLabelRows(); }
    void labelsOpenTheSameHistory()
    {
        QFETCH(QString, label);
        QFETCH(bool, viaMenu);
        QLabel *shown = m_ui.child<QLabel>(label);
        QVERIFY(shown);
        m_ui.dtm->QryNmPrdef()->First();
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 300.0);
        const QStringList expected = shownHistory();
        QVERIFY(!expected.isEmpty());

        std::optional<QList<QAction *>> entries;
        const std::optional<QStringList> rows = historyShownBy([&] {
            if (viaMenu)
                entries = chooseFromContextMenu(shown);
            else
                QTest::mouseDClick(shown, Qt::LeftButton);
        });
        QVERIFY(rows);
        QCOMPARE(*rows, expected);
        if (viaMenu) {
            QVERIFY(entries);
            QCOMPARE(*entries, QList<QAction *>{item()});
        }
        // the keyboard way in stays the menu bar's item
        QCOMPARE(shown->focusPolicy(), Qt::NoFocus);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
    }

    // A header being typed: the labels open nothing, the menu offers the
    // item disabled, and the typing goes on.
    void labelsOpenNothingWithoutAStoredHeader_data() { addLabelRows(); }
    void labelsOpenNothingWithoutAStoredHeader()
    {
        QFETCH(QString, label);
        QFETCH(bool, viaMenu);
        QLabel *shown = m_ui.child<QLabel>(label);
        QVERIFY(shown);
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        headers->Insert();
        QVERIFY(!item()->isEnabled());

        std::optional<QList<QAction *>> entries;
        const std::optional<QStringList> rows = historyShownBy([&] {
            if (viaMenu)
                entries = chooseFromContextMenu(shown);
            else
                QTest::mouseDClick(shown, Qt::LeftButton);
        });
        const TDataSetState state = headers->State();
        headers->Cancel();
        QVERIFY(!rows);
        QCOMPARE(state, dsInsert);
        if (viaMenu) {
            QVERIFY(entries);
            QCOMPARE(*entries, QList<QAction *>{item()});
        }
        QVERIFY(item()->isEnabled());
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
    }

    // The labels say how to open the history when there is one to open,
    // and a tooltip of the label's own (the reason a list is closed) stays.
    void labelsSayHow_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("ownTooltip");
        QTest::addColumn<QString>("shown");
        const QString how = u"Doble clic o clic derecho: Historial de cambios"_s;
        for (const char *label : {"PnlStatus", "pnlAuditor"}) {
            const QString name = QString::fromLatin1(label);
            QTest::addRow("%s stored header", label) << name << u"stored"_s << QString() << how;
            QTest::addRow("%s header being typed", label) << name << u"typed"_s << QString() << QString();
            QTest::addRow("%s own tooltip", label)
                << name << u"stored"_s << u"No se pudo abrir la lista"_s << u"No se pudo abrir la lista"_s;
        }
    }
    void labelsSayHow()
    {
        QFETCH(QString, label);
        QFETCH(QString, header);
        QFETCH(QString, ownTooltip);
        QFETCH(QString, shown);
        QLabel *probed = m_ui.child<QLabel>(label);
        QVERIFY(probed);
        QVERIFY(probed->toolTip().isEmpty());
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        if (header == u"typed")
            headers->Insert();
        probed->setToolTip(ownTooltip);
        const QString tooltip = tooltipOf(probed);
        probed->setToolTip(QString());
        if (header == u"typed")
            headers->Cancel();
        QCOMPARE(tooltip, shown);
    }
};

CNM_TEST_MAIN(TstHistoryWindow)
#include "tst_history_window.moc"
