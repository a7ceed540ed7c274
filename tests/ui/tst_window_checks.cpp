// The window's period and contract checks on each engine: the marks on the
// periods grid and their reasons, the company's list, the other-contract
// message, and the option's default and memory per user. With the option
// off the window asks the server exactly what it asked before.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "PeriodChecks.h"
#include "UNmPrdef.h"
#include "UNmPrdefChecks.h"
#include "periodwarningdelegate.h"
#include "session.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "session/globals.h"
#include "ui/dialogs.h"
#include "widgets/tzibraldbgrid.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenuBar>
#include <QPainter>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

const QString kCaption = u"Proyección Definitiva"_s;

// One period: accrual, enjoyment and days; an invalid date is left empty.
struct Period
{
    // Stored as both SEC_EMPL, which the tests look a period up by, and PER_DISF, so the company
    // list shows the same number in two columns.
    int sec;
    QDate cau1, cau2;
    QDate dis1 = {}, dis2 = {};
    // The taken days stay null unless a test gives them. The check adds both: 10 and 6 against the
    // default 15 is one day too many, 10 and 5 is not.
    QVariant acum = 15.0, tomt = {}, tomd = {};
};

}  // namespace

// The database is made once and shared by the whole run, while a window is made by open() for each
// test and deleted in cleanup(). Rows are never removed, so a test relies on its own employees and
// contract numbers, and a test that reads a whole company uses one no other test adds headers to.
// Message boxes and dialogs are answered by handlers, so no test waits for a user.
class TstWindowChecks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    TestDatabase m_db;
    QString m_user;
    // The answerer set in initTestCase() holds a reference to this list, so it has to be dropped
    // before the object goes.
    QList<Dialogs::Message> m_messages;
    WindowFixture::ModuleWindow m_ui;
    // Counts up over the whole run, so an employee code belongs to one test and selectHeader() can
    // find a header by the code alone.
    double m_nextEmployee = 7000;

    // Takes the next free code and gives the employee a first contract, active unless acti says
    // otherwise. Further contracts of the same employee go through contract().
    double employee(int empr, const QString &cont, const QString &acti = u"A"_s)
    {
        const double empl = m_nextEmployee++;
        WindowFixture::insertEmployee(m_db, empr, empl);
        contract(empr, empl, cont, acti);
        return empl;
    }
    void contract(int empr, double empl, const QString &cont, const QString &acti)
    {
        WindowFixture::insertContract(m_db, empr, empl, cont, acti);
    }
    // An employee with an active contract and its projection header.
    double header(int empr, const QString &cont)
    {
        const double empl = employee(empr, cont);
        WindowFixture::insertHeader(m_db, empr, empl, cont);
        return empl;
    }
    void periods(int empr, double empl, const QString &cont, const QList<Period> &list)
    {
        // An invalid date becomes a null value, which is how a period without accrual or enjoyment
        // dates is stored.
        const auto date = [](const QDate &d) { return d.isValid() ? QVariant(d.startOfDay()) : QVariant(); };
        for (const Period &p : list)
            m_db.insert(u"NM_PRPAN"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                        {u"ACT_HORA"_s, day(2025, 1, 2)},
                                        {u"ACT_ESTA"_s, u"A"_s},
                                        {u"COD_EMPR"_s, empr},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NRO_CONT"_s, cont},
                                        {u"COD_CONC"_s, 30},
                                        {u"DIA_ACUM"_s, p.acum},
                                        {u"DIA_TOMT"_s, p.tomt},
                                        {u"DIA_TOMD"_s, p.tomd},
                                        {u"SEC_EMPL"_s, p.sec},
                                        {u"PER_DISF"_s, p.sec},
                                        {u"FEC_CAU1"_s, date(p.cau1)},
                                        {u"FEC_CAU2"_s, date(p.cau2)},
                                        {u"FEC_DIS1"_s, date(p.dis1)},
                                        {u"FEC_DIS2"_s, date(p.dis2)}});
    }
    void payroll(int empr, double empl, const QString &cont, int concepts)
    {
        // One novelty for each concept from 1 up, so the argument is also the number of novelties
        // a test can expect under that contract.
        for (int conc = 1; conc <= concepts; ++conc)
            m_db.insert(u"NM_NOVED"_s, {{u"COD_EMPR"_s, empr},
                                        {u"RMT_NOVE"_s, 0},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NRO_CONT"_s, cont},
                                        {u"COD_CONC"_s, conc},
                                        {u"SEC_CONC"_s, 1},
                                        {u"FEC_PAGO"_s, day(2025, 2, 28)},
                                        {u"TIP_NOVE"_s, u"F"_s},
                                        {u"VAL_TOTA"_s, 100.0},
                                        {u"SAL_NOVE"_s, 100.0},
                                        {u"ACT_USUA"_s, u"ADMIN"_s},
                                        {u"ACT_HORA"_s, day(2025, 1, 2)},
                                        {u"ACT_ESTA"_s, u"A"_s}});
    }

    void open(int company)
    {
        // create() overwrites the window and data module pointers without deleting what they held,
        // so an earlier window has to be closed first.
        close();
        // The last argument is the password used when the test database's own is empty.
        m_ui.create(WindowFixture::session(m_db.params(), m_user, QString::number(company), u"clave"_s));
        QVERIFY(m_ui.show());
    }
    void close() { m_ui.close(); }

    // Looked up afresh on each call, because open() replaces the window and a pointer kept from
    // before would dangle.
    TNmPrdefChecks *checks() const { return m_ui.window->findChild<TNmPrdefChecks *>(u"NmPrdefChecks"_s); }
    QAction *action(const char *name) const
    {
        auto *a = m_ui.window->MMnFrm()->findChild<QAction *>(QString::fromLatin1(name));
        // The callers use the result straight away, so the warning is what tells which name was
        // wrong.
        if (!a)
            qWarning("no action %s", name);
        return a;
    }
    TZibralDBgrid *periodsGrid() const { return m_ui.window->findChild<TZibralDBgrid *>(u"DBGrid1"_s); }
    // Found by field and not by a fixed number, so the tests do not depend on the order of the
    // grid's columns.
    int markColumn() const { return periodsGrid()->ColumnOfField(u"DtfNmbConce"_s); }

    // Changes the header as a user does, by clicking its row, so that whatever follows a header
    // change in the window runs too.
    void selectHeader(double empl, const QString &cont)
    {
        auto *grid = m_ui.window->findChild<TZibralDBgrid *>(u"DBGFrm"_s);
        TDataSetModel *model = grid->Model();
        const int emplColumn = grid->ColumnOfField(u"COD_EMPL"_s);
        // The model hands out its rows in portions; a header further down would not be found
        // before the rest is fetched.
        while (model->canFetchMore({}))
            model->fetchMore({});
        for (int row = 0; row < model->rowCount(); ++row) {
            // Employee codes are whole numbers, which a double holds exactly, so comparing with ==
            // is sound here.
            if (model->index(row, emplColumn).data(Qt::EditRole).toDouble() == empl) {
                const QModelIndex at = model->index(row, emplColumn);
                // The row has to be in view before its rectangle is taken, or the click would land
                // outside the viewport.
                grid->scrollTo(at);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(at).center());
                break;
            }
        }
        // When no row matched, nothing was clicked and the earlier header is still current, so
        // these two comparisons also catch a header that is not in the list.
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), empl);
        QCOMPARE(m_ui.dtm->QryNmPrdefNRO_CONT->AsString().trimmed(), cont);
    }
    // The reasons the grid shows per period, by SEC_EMPL.
    QMap<int, QStringList> shown() const
    {
        QMap<int, QStringList> bySec;
        SClientDataSet *pan = m_ui.dtm->QryNmPrpan();
        // There is a delegate only while the option is on, so shown() may be called only then.
        const PeriodWarningDelegate *marks = checks()->Delegate();
        for (int row = 0; row < pan->FetchedCount(); ++row)
            bySec[pan->RowValue(row, m_ui.dtm->QryNmPrpanSEC_EMPL).toInt()] = marks->ReasonsOf(row);
        return bySec;
    }
    int rowOfSec(int sec) const
    {
        // Gives the row among the periods fetched so far, or -1 when none has that sequence.
        SClientDataSet *pan = m_ui.dtm->QryNmPrpan();
        for (int row = 0; row < pan->FetchedCount(); ++row)
            if (pan->RowValue(row, m_ui.dtm->QryNmPrpanSEC_EMPL).toInt() == sec)
                return row;
        return -1;
    }
    // The tooltip the mark column shows on the row; empty when it shows none.
    QString tooltipAt(int row)
    {
        TZibralDBgrid *grid = periodsGrid();
        const QModelIndex index = grid->Model()->index(row, markColumn());
        const QRect cell = grid->visualRect(index);
        // The event goes straight to the delegate instead of moving the mouse, so no hover delay
        // has to be waited for.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QStyleOptionViewItem option;
        option.rect = cell;
        option.widget = grid;
        // The tooltip text is global to the application. Without this return a cell that shows
        // none would give back the text of the cell asked before.
        if (!grid->itemDelegateForIndex(index)->helpEvent(&help, grid, option, index))
            return QString();
        return QToolTip::text();
    }
    // The mark column's cell of the row as the delegate given paints it.
    QImage painted(QAbstractItemDelegate *delegate, int row) const
    {
        TZibralDBgrid *grid = periodsGrid();
        const QModelIndex index = grid->Model()->index(row, markColumn());
        // A fixed size and the same option for either delegate, so two images of one row can
        // differ only by what the delegates draw.
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.widget = grid;
        option.palette = grid->palette();
        option.font = grid->font();
        option.fontMetrics = grid->fontMetrics();
        option.state = QStyle::State_Enabled;
        QPainter painter(&image);
        delegate->paint(&painter, option, index);
        return image;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Sends the user's INI settings to the temporary folder, so the run neither reads nor
        // changes real ones. It must come before the first QSettings object, since the path does
        // not reach objects that already exist.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 1);
        // Company 1 serves most tests. Companies 7 and 8 are kept for the company list, which
        // reads all headers of a company and would otherwise pick up other tests' periods.
        for (int empr : {1, 7, 8}) {
            m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, empr},
                                        {u"NOM_EMPR"_s, u"EMPRESA %1"_s.arg(empr)},
                                        {u"NIT_EMPR"_s, 800000000.0 + empr}});
            // RV is the reason insertHeader() stores and concept 30 the one periods() stores, so
            // each company needs both.
            m_db.insert(u"NM_MDEJA"_s,
                        {{u"COD_EMPR"_s, empr}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
            m_db.insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, empr}, {u"COD_CONC"_s, 30}, {u"NOM_CONC"_s, u"PRIMA"_s}});
        }
        WindowFixture::answerMessages(m_messages);
    }
    void cleanupTestCase()
    {
        close();
        // The answerer refers to m_messages and must not outlive it.
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
    }
    void init()
    {
        m_messages.clear();
        // Empties the settings before each test, so an option one test left on cannot start the
        // next one switched on.
        QSettings(QSettings::IniFormat, QSettings::UserScope, u"cnmprdef"_s, u"zhost"_s).clear();
    }
    void cleanup()
    {
        close();
        // A handler set by a test refers to that test's local variables, so it is dropped here
        // even when the test stopped at a failed check.
        Dialogs::SetDialogHandler({});
    }

    // Off for a user never seen; switched on, it stays on for that user in
    // the next window, and for no one else.
    void optionRememberedPerUser()
    {
        header(1, u"R1"_s);
        open(1);
        QVERIFY(checks());
        QVERIFY(action("RevisarPeriodos1")->isCheckable());
        QVERIFY(!action("RevisarPeriodos1")->isChecked());
        QVERIFY(!checks()->Enabled());
        // With the option off the column has no delegate of its own and the grid's general one
        // paints it.
        QCOMPARE(periodsGrid()->itemDelegateForColumn(markColumn()), nullptr);

        action("RevisarPeriodos1")->trigger();
        QVERIFY(checks()->Enabled());
        QVERIFY(periodsGrid()->itemDelegateForColumn(markColumn()) != nullptr);
        // Asks the stored setting and not the window, so the choice is known to be saved as soon
        // as the action ran, without closing the window.
        QVERIFY(TNmPrdefChecks::Remembered(gStCodiUsua));
        QVERIFY(!TNmPrdefChecks::Remembered(u"OTRO"_s));

        // A new window has only the stored setting to go by, so its state shows that the option
        // was read back.
        open(1);
        QVERIFY(action("RevisarPeriodos1")->isChecked());
        QVERIFY(checks()->Enabled());
        QVERIFY(periodsGrid()->itemDelegateForColumn(markColumn()) != nullptr);

        action("RevisarPeriodos1")->trigger();
        QVERIFY(!checks()->Enabled());
        QCOMPARE(periodsGrid()->itemDelegateForColumn(markColumn()), nullptr);
        // Switching off has to be remembered as well, not just switching on.
        open(1);
        QVERIFY(!action("RevisarPeriodos1")->isChecked());
        QVERIFY(m_messages.isEmpty());
    }

    // A user code is one key: "A/B" is neither "A" nor a group holding "B".
    void userCodesKeptApart()
    {
        // QSettings takes a slash in a key as a group separator. Used as it stands, A/B would
        // become key B inside group A, so the code has to be stored in a form without the slash's
        // meaning.
        TNmPrdefChecks::Remember(u"A/B"_s, true);
        TNmPrdefChecks::Remember(u"C"_s, true);
        TNmPrdefChecks::Remember(u"C"_s, false);
        QVERIFY(TNmPrdefChecks::Remembered(u"A/B"_s));
        QVERIFY(!TNmPrdefChecks::Remembered(u"A"_s));
        QVERIFY(!TNmPrdefChecks::Remembered(u"B"_s));
        QVERIFY(!TNmPrdefChecks::Remembered(u"C"_s));
        // no code, nothing remembered, and the group of every user's key untouched
        TNmPrdefChecks::Remember(QString(), true);
        QVERIFY(!TNmPrdefChecks::Remembered(QString()));
        QVERIFY(TNmPrdefChecks::Remembered(u"A/B"_s));
    }

    // Each period shows its own reasons in the concept-name cell; clean
    // periods and a clean header show none; no column is added.
    void marksOnThePeriodsGrid()
    {
        const double clean = header(1, u"M0"_s);
        // Sits on the limits on purpose: 10 + 5 days taken equal the 15 accrued, the enjoyment
        // lies inside 2018, and the second period starts the day after the first ends.
        periods(1, clean, u"M0"_s,
                {{1, {2018, 1, 1}, {2018, 12, 31}, {2018, 6, 1}, {2018, 6, 15}, 15.0, 10.0, 5.0},
                 {2, {2019, 1, 1}, {2019, 12, 31}}});
        const double empl = header(1, u"M1"_s);
        // Period 2 takes 10 + 6 = 16 days of 15. Period 3 has its enjoyment start on 2018-01-02,
        // after its accrual ended, and no end date. Period 4 runs from June 2017 to May 2018, so
        // it overlaps 3 but not 2, which ended in 2016.
        periods(1, empl, u"M1"_s,
                {{1, {2015, 1, 1}, {2015, 12, 31}},
                 {2, {2016, 1, 1}, {2016, 12, 31}, {}, {}, 15.0, 10.0, 6.0},
                 {3, {2017, 1, 1}, {2017, 12, 31}, {2018, 1, 2}, {}},
                 {4, {2017, 6, 1}, {2018, 5, 31}}});
        open(1);
        // Counted before the option is switched on, so a column added by it would show in the
        // comparisons below.
        const int columns = periodsGrid()->Model()->columnCount();
        action("RevisarPeriodos1")->trigger();
        QCOMPARE(periodsGrid()->Model()->columnCount(), columns);

        selectHeader(clean, u"M0"_s);
        QCOMPARE(shown(), (QMap<int, QStringList>{{1, {}}, {2, {}}}));
        QCOMPARE(tooltipAt(rowOfSec(1)), QString());

        selectHeader(empl, u"M1"_s);
        const auto cruce = [](QDate a, QDate b) { return PeriodChecks::Cruce(a, b); };
        // An overlap names the dates of the other period, so 3 shows those of 4 and 4 those of 3.
        // The order of the reasons counts too: the overlap comes before the enjoyment.
        const QMap<int, QStringList> expected{
            {1, {}},
            {2, {PeriodChecks::DiasExcedidos(16, 15)}},
            {3, {cruce({2017, 6, 1}, {2018, 5, 31}), PeriodChecks::DisfruteDesdeFuera()}},
            {4, {cruce({2017, 1, 1}, {2017, 12, 31})}},
        };
        QCOMPARE(shown(), expected);
        QCOMPARE(periodsGrid()->Model()->columnCount(), columns);

        const QString tip = tooltipAt(rowOfSec(3));
        for (const QString &reason : expected[3])
            QVERIFY2(tip.contains(reason), qPrintable(tip));
        QCOMPARE(tooltipAt(rowOfSec(1)), QString());

        // the mark is drawn over the cell as the grid paints it, on the rows with reasons only
        QAbstractItemDelegate *plain = periodsGrid()->itemDelegate();
        // Period 2 has a reason and must look different, period 1 has none and must match the
        // plain cell pixel for pixel.
        QVERIFY(painted(checks()->Delegate(), rowOfSec(2)) != painted(plain, rowOfSec(2)));
        QCOMPARE(painted(checks()->Delegate(), rowOfSec(1)), painted(plain, rowOfSec(1)));
        action("RevisarPeriodos1")->trigger();
        QVERIFY(checks()->Delegate() == nullptr);
        QCOMPARE(periodsGrid()->itemDelegateForColumn(markColumn()), nullptr);
        QVERIFY(m_messages.isEmpty());
    }

    // A period being typed is checked as it stands: begun, it has no accrual
    // dates yet; cancelled, its mark goes with it.
    void newPeriodWithoutDates()
    {
        const double empl = header(1, u"N1"_s);
        periods(1, empl, u"N1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}}});
        open(1);
        action("RevisarPeriodos1")->trigger();
        selectHeader(empl, u"N1"_s);
        SClientDataSet *pan = m_ui.dtm->QryNmPrpan();
        pan->Append();
        const PeriodWarningDelegate *marks = checks()->Delegate();
        // The appended row is not posted yet. Without accrual dates it has this one reason and
        // cannot overlap anything.
        QCOMPARE(marks->ReasonsOf(pan->CurrentIndex()), QStringList{PeriodChecks::SinCausacion()});
        // Setting the fields is enough for a new check, with no post. June 2015 to May 2016
        // overlaps the stored 2015 period, so both rows get a mark, each naming the other's dates.
        m_ui.dtm->QryNmPrpanFEC_CAU1->SetAsDateTime(day(2015, 6, 1));
        m_ui.dtm->QryNmPrpanFEC_CAU2->SetAsDateTime(day(2016, 5, 31));
        QCOMPARE(marks->ReasonsOf(pan->CurrentIndex()), QStringList{PeriodChecks::Cruce({2015, 1, 1}, {2015, 12, 31})});
        QCOMPARE(marks->ReasonsOf(0), QStringList{PeriodChecks::Cruce({2015, 6, 1}, {2016, 5, 31})});
        pan->Cancel();
        QCOMPARE(pan->RecordCount(), 1);
        // The stored row was marked only because of the new one, so its reason must go as well.
        QCOMPARE(marks->ReasonsOf(0), QStringList());
    }

    // A header change costs the same requests with the option on as with
    // it off, and off it costs what it cost before the option was touched.
    void requestsOnHeaderChange()
    {
        const double a = header(1, u"Q1"_s);
        periods(1, a, u"Q1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}}, {2, {2015, 6, 1}, {2016, 12, 31}}});
        payroll(1, a, u"Q1"_s, 2);
        const double b = header(1, u"Q2"_s);
        // Period 1 has 5 days taken of 1 accrued, so there is a reason to show once the option is
        // on.
        periods(1, b, u"Q2"_s,
                {{1, {2015, 1, 1}, {2015, 12, 31}, {}, {}, 1.0, 5.0}, {2, {2016, 1, 1}, {2016, 12, 31}}});
        open(1);
        SDCOMConnection *connection = m_ui.window->DCOMCnction();
        // Always starts from header a and resets the counter there, so the result covers the move
        // from a to b alone and the runs can be compared.
        const auto change = [&] {
            selectHeader(a, u"Q1"_s);
            connection->ResetRequestCount();
            selectHeader(b, u"Q2"_s);
            return connection->RequestCount();
        };
        change();  // the first moves also read the rest of the header list
        const qint64 before = change();
        // A counter that counted nothing would make the comparisons below pass without proving
        // anything.
        QVERIFY(before > 0);
        action("RevisarPeriodos1")->trigger();
        QCOMPARE(change(), before);
        // Shows that the checks did run on the header just counted, so the equal number is not due
        // to the option doing nothing.
        QVERIFY(!shown().value(1).isEmpty());
        action("RevisarPeriodos1")->trigger();
        QCOMPARE(change(), before);
        QVERIFY(m_messages.isEmpty());
    }

    // The company's list: every warning of its headers, each header checked
    // on its own periods, and nothing of another company.
    void companyList()
    {
        const double x = header(7, u"X1"_s);
        // The two periods share December 2015, so each is warned about the other.
        periods(7, x, u"X1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}}, {2, {2015, 12, 1}, {2016, 11, 30}}});
        const double y = header(7, u"Y1"_s);  // the same dates as x's, overlapping none of its own
        // Two reasons on one period: 10 + 6 = 16 days of 15, and an enjoyment that starts inside
        // 2015 but ends on 2016-01-03.
        periods(7, y, u"Y1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}, {2015, 3, 1}, {2016, 1, 3}, 15.0, 10.0, 6.0}});
        const double z = header(7, u"Z1"_s);
        periods(7, z, u"Z1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}}, {2, {2016, 1, 1}, {2016, 12, 31}}});
        const double other = header(1, u"O1"_s);
        // This period would be warned about in company 1, so a list that ignored the company would
        // show it.
        periods(1, other, u"O1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}, {}, {}, 1.0, 2.0}});
        open(7);

        QList<QStringList> rows;
        QStringList titles;
        // Stands in for the user: copies the table's titles and cells, then closes the dialog as
        // rejected. A dialog without the table leaves the titles empty, and the comparison below
        // fails.
        Dialogs::SetDialogHandler([&](QDialog *dialog) {
            auto *table = dialog->findChild<QTableWidget *>(u"TblAdvertencias"_s);
            if (!table)
                return int(QDialog::Rejected);
            for (int c = 0; c < table->columnCount(); ++c)
                titles << table->horizontalHeaderItem(c)->text();
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << table->item(r, c)->text();
                rows << cells;
            }
            return int(QDialog::Rejected);
        });
        action("AdvertenciasPeriodos1")->trigger();
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(titles, (QStringList{u"Identificación"_s, u"Contrato"_s, u"Secuencial"_s, u"Periodo"_s, u"Causación"_s,
                                      u"Advertencia"_s}));
        const auto span = [](QDate from, QDate to) {
            return SysUtils::DateToStr(from) + u" - "_s + SysUtils::DateToStr(to);
        };
        const QString xs = SysUtils::FloatToStr(x), ys = SysUtils::FloatToStr(y);
        // One row per reason, in order of employee and then sequence; x got its code before y and
        // so comes first. The fifth column has the period's own accrual, while an overlap names
        // the other period's. Z1 has no row.
        QCOMPARE(
            rows,
            (QList<QStringList>{
                {xs, u"X1"_s, u"1"_s, u"1"_s, span({2015, 1, 1}, {2015, 12, 31}),
                 PeriodChecks::Cruce({2015, 12, 1}, {2016, 11, 30})},
                {xs, u"X1"_s, u"2"_s, u"2"_s, span({2015, 12, 1}, {2016, 11, 30}),
                 PeriodChecks::Cruce({2015, 1, 1}, {2015, 12, 31})},
                {ys, u"Y1"_s, u"1"_s, u"1"_s, span({2015, 1, 1}, {2015, 12, 31}), PeriodChecks::DiasExcedidos(16, 15)},
                {ys, u"Y1"_s, u"1"_s, u"1"_s, span({2015, 1, 1}, {2015, 12, 31}), PeriodChecks::DisfruteHastaFuera()},
            }));

        // a company whose periods are all sound says so
        const double sound = header(8, u"S1"_s);
        periods(8, sound, u"S1"_s, {{1, {2015, 1, 1}, {2015, 12, 31}}});
        open(8);
        // The handler is still set and would fill the rows again, so an empty list afterwards
        // means that no table was shown.
        rows.clear();
        action("AdvertenciasPeriodos1")->trigger();
        QVERIFY(rows.isEmpty());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].caption, kCaption);
        QCOMPARE(m_messages[0].icon, Dialogs::Information);
        QCOMPARE(m_messages[0].text, u"Ningún periodo de prima de la empresa tiene advertencias."_s);
    }

    // What the employee has under other contract numbers than the header's.
    void otherContracts_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<QString>("expected");  // %1: the employee, %2: the header's contract
        QTest::addColumn<int>("icon");
        // Contract C is stored before B but listed after it. The ended contract X is not among the
        // active ones, yet its novelty counts: 2 + 1 = 3. The two novelties under the header's own
        // contract do not.
        QTest::newRow("other active contracts and novelties under them")
            << 0
            << u"El empleado %1 tiene, con un número de contrato distinto de %2:\n"
               "- Contratos activos: %2B, %2C\n- Novedades de nómina: 3, en %2B (2), %2X (1)"_s
            << int(Dialogs::Warning);
        QTest::newRow("only an ended contract, novelties only under the header's")
            << 1
            << u"El empleado %1 no tiene novedades de nómina ni contratos activos con un número de contrato "
               "distinto de %2."_s
            << int(Dialogs::Information);
        QTest::newRow("another company's contract and novelties do not count")
            << 2
            << u"El empleado %1 no tiene novedades de nómina ni contratos activos con un número de contrato "
               "distinto de %2."_s
            << int(Dialogs::Information);
    }
    void otherContracts()
    {
        QFETCH(int, fixture);
        QFETCH(QString, expected);
        QFETCH(int, icon);
        // Gives T0, T1 and T2, so the rows of one data set do not mix with those of another in the
        // shared database.
        const QString cont = u"T%1"_s.arg(fixture);
        const double empl = header(1, cont);
        payroll(1, empl, cont, 2);
        switch (fixture) {
        case 0:
            contract(1, empl, cont + u"C"_s, u"A"_s);
            contract(1, empl, cont + u"B"_s, u"A"_s);
            contract(1, empl, cont + u"X"_s, u"I"_s);
            payroll(1, empl, cont + u"B"_s, 2);
            payroll(1, empl, cont + u"X"_s, 1);
            break;
        case 1:
            contract(1, empl, cont + u"X"_s, u"I"_s);
            break;
        case 2:
            // The same employee code is stored in company 8 directly, because employee() would
            // hand out a new one. Only the company then tells these rows from those of the header.
            m_db.insert(
                u"BI_EMPLE"_s,
                {{u"COD_EMPR"_s, 8}, {u"COD_EMPL"_s, empl}, {u"NOM_EMPL"_s, u"ANA"_s}, {u"APE_EMPL"_s, u"PEREZ"_s}});
            contract(8, empl, cont + u"Z"_s, u"A"_s);
            payroll(8, empl, cont + u"Z"_s, 3);
            break;
        }
        open(1);
        selectHeader(empl, cont);
        // Taken before the action, to see afterwards that it did not refilter the window's own
        // novelty list.
        const QVariant noveltiesBefore = m_ui.dtm->QryNmPrnov()->RecordCount();
        action("OtrosContratos1")->trigger();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].caption, kCaption);
        QCOMPARE(int(m_messages[0].icon), icon);
        // The contract goes in wherever %2 stands, so for T0 the text %2B becomes T0B.
        QCOMPARE(m_messages[0].text, expected.arg(SysUtils::FloatToStr(empl), cont));
        // the window's own lists stay where they were
        QCOMPARE(m_ui.dtm->QryNmPrdefCOD_EMPL->AsFloat(), empl);
        QCOMPARE(QVariant(m_ui.dtm->QryNmPrnov()->RecordCount()), noveltiesBefore);
    }
};

CNM_TEST_MAIN(TstWindowChecks)
#include "tst_window_checks.moc"
