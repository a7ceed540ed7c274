// "Vista previa de carga" on each engine: the header's payroll novelties
// marked against its projection, and the new ones loaded whole or not at
// all, the rows already there left as they are.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "engine.h"
#include "payrollserver.h"
#include "schema.h"
#include "session/globals.h"
#include "ui/dialogs.h"
#include "widgets/tdatasetmodel.h"
#include "widgets/tzibraldbgrid.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

const QString kNew = u"Nueva"_s;
const QString kEqual = u"Ya cargada, igual"_s;
const QString kOther = u"Ya cargada, con otros valores"_s;
const QString kSuccess = u"Se Cargo %1 Novedades Exitosamente."_s;

// The module shown on the header given, with what the tests read of it.
struct Module : WindowFixture::HeaderWindow
{
    using HeaderWindow::HeaderWindow;

    QString counter() const { return window->findChild<QLabel *>(u"LblNroRegistros"_s)->text(); }
    // The rows the novelty grid shows, read to the end.
    int gridRows() const
    {
        TDataSetModel *model = window->findChild<TZibralDBgrid *>(u"DBGrid2"_s)->Model();
        while (model->canFetchMore({}))
            model->fetchMore({});
        return model->rowCount();
    }
};

// What the preview listed: per concept, its mark and its differences
// (field, stored, to load).
struct Seen
{
    QString mark;
    QList<QStringList> differences;
};
using Listing = std::map<int, Seen>;

Listing read(QDialog *dialog)
{
    Listing listing;
    auto *tree = dialog->findChild<QTreeWidget *>(u"TrvNovedades"_s);
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree->topLevelItem(i);
        Seen &seen = listing[item->text(1).toInt()];
        seen.mark = item->text(0);
        for (int c = 0; c < item->childCount(); ++c) {
            const QTreeWidgetItem *d = item->child(c);
            seen.differences.append({d->text(5), d->text(6), d->text(7)});
        }
    }
    return listing;
}

}  // namespace

class TstLoadPreview : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QString m_user;
    QStringList m_told;
    double m_nextEmployee = 8000;
    // What the test does with the preview once it is open.
    std::function<int(QDialog *)> m_answer;

    int projected(double empl, const QString &where = {})
    {
        return m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E"_s + where, {{u"E"_s, empl}})
            .toInt();
    }

    // An employee's contract, its header and one payroll novelty for each
    // concept given, sequence 1; the one of concept 20 without quantity.
    double contract(const QString &cont, const QList<int> &concepts)
    {
        const double empl = m_nextEmployee++;
        WindowFixture::insertEmployee(m_db, 1, empl, false);
        WindowFixture::insertContract(m_db, 1, empl, cont);
        WindowFixture::insertHeader(m_db, 1, empl, cont);
        for (int conc : concepts) {
            QVariantMap row = WindowFixture::noveltyRow(1, empl, cont, conc, 1);
            row.insert(u"FEC_REAL"_s, day(2025, 2, 28));
            row.insert(u"VAL_TOTA"_s, 4000.0 + conc);
            row.insert(u"ACT_HORA"_s, day(2025, 2, 28));
            if (conc == 20)
                row.remove(u"CAN_NOVE"_s);
            m_db.insert(u"NM_NOVED"_s, row);
        }
        return empl;
    }

    // The fixture of new, equal and differing rows: concepts 1, 5, 10, 20 and
    // 30 loaded as the load stores them, then 1 and 30 removed again (new),
    // 10 changed in its total and state (other values); 5 and 20 as loaded.
    double mixedHeader(const QString &cont)
    {
        const double empl = contract(cont, {1, 5, 10, 20, 30});
        {
            Module module(m_db.params(), m_user, empl, cont);
            m_told.clear();
            module.window->BitBtn1Click(nullptr);
            if (m_told != QStringList{kSuccess.arg(5)})
                qFatal("fixture load: %s", qPrintable(m_told.join(u" | "_s)));
        }
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPL = :E AND COD_CONC IN (1, 30)"_s, {{u"E"_s, empl}});
        m_db.exec(u"UPDATE NM_PRNOV SET VAL_TOTA = 1234.5, EST_NOVE = 'D' WHERE COD_EMPL = :E AND COD_CONC = 10"_s,
                  {{u"E"_s, empl}});
        // the rows left as loaded get a stamp of their own, to see they are never written again
        m_db.exec(u"UPDATE NM_PRNOV SET ACT_USUA = 'MANO' WHERE COD_EMPL = :E"_s, {{u"E"_s, empl}});
        return empl;
    }

    // Opens the preview through its button and answers it with answer.
    void preview(Module &module, std::function<int(QDialog *)> answer)
    {
        m_answer = std::move(answer);
        m_told.clear();
        QTest::mouseClick(module.window->findChild<QPushButton *>(u"BtnVistaCarga"_s), Qt::LeftButton);
        m_answer = {};
    }
    static int loadNew(QDialog *dialog)
    {
        auto *load = dialog->findChild<QPushButton *>(u"BtnCargarNuevas"_s);
        if (!load || !load->isEnabled())
            return QDialog::Rejected;
        load->click();
        return dialog->result();
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 1);
        m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, 1}, {u"NOM_EMPR"_s, u"EMPRESA"_s}, {u"NIT_EMPR"_s, 800000001.0}});
        m_db.insert(u"NM_MDEJA"_s, {{u"COD_EMPR"_s, 1}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
        for (int conc : {1, 5, 10, 20, 30})
            m_db.insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, 1}, {u"COD_CONC"_s, conc}, {u"NOM_CONC"_s, u"CONCEPTO"_s}});
        m_db.insert(
            u"GN_TERCE"_s,
            {{u"COD_EMPR"_s, 1}, {u"COD_TERC"_s, 900.0}, {u"NOM_TERC"_s, u"BANCO"_s}, {u"APE_TERC"_s, u"POPULAR"_s}});
        SetAppServerFactory([](const SConnectionParams &params) -> std::unique_ptr<IAppServer> {
            auto engine = Engine::open(params, Engine::Mode::Serve);
            CheckSchema(*engine, engine->databaseName());
            return std::make_unique<PayrollServer>(std::move(engine));
        });
        WindowFixture::answerMessages(m_told);
        Dialogs::SetDialogHandler([this](QDialog *d) { return m_answer ? m_answer(d) : int(QDialog::Rejected); });
    }
    void cleanupTestCase()
    {
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
    }

    // Each novelty marked against what is stored under its key, the values
    // compared as the load would write them (a missing quantity is 0, as
    // stored), and only the differing fields listed, stored value beside
    // the one to load. Closing the preview stores nothing.
    void markings()
    {
        const double empl = mixedHeader(u"MARK"_s);
        Module module(m_db.params(), m_user, empl, u"MARK"_s);
        Listing listing;
        preview(module, [&](QDialog *d) {
            listing = read(d);
            const auto *load = d->findChild<QPushButton *>(u"BtnCargarNuevas"_s);
            if (!load || !load->isEnabled())
                qWarning("the new rows cannot be loaded");
            return int(QDialog::Rejected);
        });
        QCOMPARE(m_told, QStringList());
        QCOMPARE(listing.size(), size_t(5));
        QCOMPARE(listing[1].mark, kNew);
        QCOMPARE(listing[5].mark, kEqual);
        QCOMPARE(listing[10].mark, kOther);
        QCOMPARE(listing[20].mark, kEqual);
        QCOMPARE(listing[30].mark, kNew);
        for (int conc : {1, 5, 20, 30})
            QCOMPARE(listing[conc].differences, QList<QStringList>());
        SField *total = module.dtm->QryNmPrnovVAL_TOTA;
        SField *state = module.dtm->QryNmPrnovEST_NOVE;
        const QList<QStringList> expected{
            {total->DisplayName(), total->DisplayTextOf(1234.5), total->DisplayTextOf(4010.0)},
            {state->DisplayName(), u"D"_s, u"P"_s},
        };
        QCOMPARE(listing[10].differences, expected);
        QCOMPARE(projected(empl), 3);
        QCOMPARE(projected(empl, u" AND ACT_USUA = 'MANO'"_s), 3);
    }

    // Loading from the preview stores exactly the new rows, with the values
    // of their payroll novelties and the clerk's stamp; the rows already
    // there keep what they had. The list and its counter show the result as
    // after a load, and a second preview has nothing left to load.
    void loadsTheNewRowsOnly()
    {
        const double empl = mixedHeader(u"NEW"_s);
        Module module(m_db.params(), m_user, empl, u"NEW"_s);
        preview(module, loadNew);
        QCOMPARE(m_told, QStringList{kSuccess.arg(2)});
        QCOMPARE(projected(empl), 5);
        QCOMPARE(projected(empl, u" AND ACT_USUA = 'MANO'"_s), 3);
        QCOMPARE(projected(empl, u" AND COD_CONC = 10 AND VAL_TOTA = 1234.5 AND EST_NOVE = 'D'"_s), 1);
        for (int conc : {1, 30}) {
            const QVariantMap key{{u"COD_EMPL"_s, empl}, {u"COD_CONC"_s, conc}, {u"SEC_CONC"_s, 1}};
            QCOMPARE(m_db.valueOf(u"NM_PRNOV"_s, u"VAL_TOTA"_s, key).toDouble(), 4000.0 + conc);
            QCOMPARE(m_db.valueOf(u"NM_PRNOV"_s, u"ACT_USUA"_s, key).toString().trimmed(), m_user.toUpper());
            QCOMPARE(m_db.valueOf(u"NM_PRNOV"_s, u"ACT_ESTA"_s, key).toString(), u"A"_s);
        }
        QCOMPARE(module.dtm->QryNmPrnov()->RecordCount(), 5);
        QCOMPARE(module.counter(), u"Nro. Registros: 5"_s);
        QCOMPARE(module.gridRows(), 5);

        Listing after;
        bool offered = true;
        preview(module, [&](QDialog *d) {
            after = read(d);
            offered = d->findChild<QPushButton *>(u"BtnCargarNuevas"_s)->isEnabled();
            return int(QDialog::Rejected);
        });
        QVERIFY(!offered);
        QCOMPARE(after[1].mark, kEqual);
        QCOMPARE(after[30].mark, kEqual);
        QCOMPARE(after[10].mark, kOther);
    }

    // A new row refused in the middle of the preview's load: none of the new
    // rows is stored, the clerk is told why, the list and its counter show
    // what is stored; once the cause is gone the next try loads them.
    void refusalStoresNone_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("concept missing") << u"concept"_s << u"Concepto No existe"_s;
        QTest::newRow("payment date missing") << u"date"_s << u"Field 'Fecha de Pago' must have a value"_s;
        QTest::newRow("stored meanwhile by another clerk")
            << u"meanwhile"_s << u"Las Novedades ya Fueron Cargadas Anteriormente."_s;
    }
    void refusalStoresNone()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        const QString cont = u"R"_s + cause.left(8);
        const double empl = contract(cont, {1, 5, 10, 20, 30});
        // 5 and 20 already there; 10, the middle one of the new rows, refused
        m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "TIP_NOVE, VAL_TOTA, SAL_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) SELECT COD_EMPR, RMT_NOVE, COD_EMPL, "
                  "NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, TIP_NOVE, VAL_TOTA, SAL_NOVE, 'MANO', ACT_HORA, 'A' "
                  "FROM NM_NOVED WHERE COD_EMPL = :E AND COD_CONC IN (5, 20)"_s,
                  {{u"E"_s, empl}});
        const QString middle = u" WHERE COD_EMPL = :E AND COD_CONC = 10"_s;
        if (cause == u"concept"_s)
            m_db.exec(u"UPDATE NM_NOVED SET COD_CONC = 99"_s + middle, {{u"E"_s, empl}});
        if (cause == u"date"_s)
            m_db.exec(u"UPDATE NM_NOVED SET FEC_PAGO = NULL"_s + middle, {{u"E"_s, empl}});
        const int key = cause == u"concept"_s ? 99 : 10;

        Module module(m_db.params(), m_user, empl, cont);
        Listing seen;
        preview(module, [&](QDialog *d) {
            seen = read(d);
            if (cause == u"meanwhile"_s)
                m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, "
                          "FEC_PAGO, TIP_NOVE, VAL_TOTA, SAL_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) SELECT COD_EMPR, "
                          "RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, TIP_NOVE, VAL_TOTA, SAL_NOVE, "
                          "'OTRO', ACT_HORA, 'A' FROM NM_NOVED"_s
                              + middle,
                          {{u"E"_s, empl}});
            return loadNew(d);
        });
        QCOMPARE(seen[key].mark, kNew);
        QCOMPARE(m_told, QStringList{message});
        const int stored = cause == u"meanwhile"_s ? 3 : 2;
        QCOMPARE(projected(empl), stored);
        QCOMPARE(projected(empl, u" AND COD_CONC IN (1, 30)"_s), 0);
        QCOMPARE(module.dtm->QryNmPrnov()->State(), dsBrowse);
        QCOMPARE(module.dtm->QryNmPrnov()->RecordCount(), stored);
        QCOMPARE(module.counter(), u"Nro. Registros: %1"_s.arg(stored));
        QCOMPARE(module.gridRows(), stored);

        if (cause == u"concept"_s)
            m_db.exec(u"UPDATE NM_NOVED SET COD_CONC = 10 WHERE COD_EMPL = :E AND COD_CONC = 99"_s, {{u"E"_s, empl}});
        if (cause == u"date"_s)
            m_db.exec(u"UPDATE NM_NOVED SET FEC_PAGO = :F"_s + middle, {{u"E"_s, empl}, {u"F"_s, day(2025, 2, 28)}});
        preview(module, loadNew);
        const int loaded = 5 - stored;
        QCOMPARE(m_told, QStringList{kSuccess.arg(loaded)});
        QCOMPARE(projected(empl), 5);
        QCOMPARE(projected(empl, u" AND ACT_USUA = 'MANO'"_s), 2);
        QCOMPARE(module.counter(), u"Nro. Registros: 5"_s);
        QCOMPARE(module.gridRows(), 5);
    }

    // The menu item opens the same preview, and the button comes after
    // "Cargar Novedades" in the tab order.
    void reachedFromTheMenu()
    {
        const double empl = contract(u"MENU"_s, {1});
        Module module(m_db.params(), m_user, empl, u"MENU"_s);
        auto *item = module.window->findChild<QAction *>(u"VistaPreviaCarga1"_s);
        QVERIFY(item);
        QCOMPARE(item->text(), u"Vista previa de carga"_s);
        QVERIFY(module.window->Archivo1()->actions().contains(item));
        QString title;
        Listing listing;
        m_answer = [&](QDialog *d) {
            title = d->windowTitle();
            listing = read(d);
            return int(QDialog::Rejected);
        };
        item->trigger();
        m_answer = {};
        QCOMPARE(title, u"Vista previa de carga"_s);
        QCOMPARE(listing[1].mark, kNew);
        QCOMPARE(projected(empl), 0);

        auto *load = module.window->findChild<QPushButton *>(u"BitBtn1"_s);
        auto *button = module.window->findChild<QPushButton *>(u"BtnVistaCarga"_s);
        QWidget *next = load->nextInFocusChain();
        while (next && next != button && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, button);
    }
};

int main(int argc, char **argv)
{
    if (!CnmTest::takeEngineArgument(argc, argv))
        return 2;
    QApplication app(argc, argv);
    RegisterAppServer();
    if (const int ready = CnmTest::prepareEngine(); ready != 0)
        return ready;
    TstLoadPreview tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_load_preview.moc"
