// The rules of headers, projected novelties and seniority-bonus periods,
// run through the data module's datasets against the application server on
// each engine, with a small fixture per test.
#include "testsupport.h"

#include "datamodulefixture.h"

#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "session/application.h"
#include "db/dtmgnlibre.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using CnmTest::raisedMessage;
using SysUtils::TrimRight;

namespace {

// The messages are compared character for character, so the trailing blank after "Activos" belongs
// to the expected text and must stay.
const QString kNoActiveContracts = u"Esta Identificación, No Tiene Contratos Activos "_s;
const QString kSaveHeaderFirst = u"Debe Grabar Primero el Registro Cabecera."_s;
const QString kNoConcept = u"Concepto No existe"_s;
const QString kNoThirdParty = u"Tercero No existe"_s;
using DataModuleFixture::kUntouched;

// Gives the exact text the two window labels are expected to show for n rows; both the novelty and
// the period label use the same wording.
QString counter(int n)
{
    return u"Nro. Registros: "_s + QString::number(n);
}

// Builds a date and time without a time zone argument, so Qt takes it as local time. The
// milliseconds are added to hour and minute: at(2024, 1, 2, 10, 0, 250) is 10:00:00.250, and
// at(2024, 3, 15) is midnight.
QDateTime at(int y, int m, int d, int h = 0, int min = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min).addMSecs(ms));
}

// The stamp carries 250 ms on purpose for comparisons: periodEditLeavesItsAuditColumns expects it
// back unchanged from the database, so a store that dropped the fraction would show there.
const QDateTime kStamp = at(2024, 1, 2, 10, 0, 250);
// Termination date of H1 and also the payment date of the fixture's novelties. noveltyDefaults
// expects a new novelty under H1 to take it.
const QDateTime kLeaving = at(2024, 3, 15);

}  // namespace

// Each test starts from the same rows: init() empties the tables, fills them and opens the data
// module, and cleanup() closes it. A test acts through the module's three datasets, then compares
// field values, window labels, raised messages, stored rows or the number of server requests. Qt
// Test runs a slot once for each row that the slot of the same name ending in _data supplies.
class TstDNmPrdefRules : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Opened in init() and closed in cleanup(), so datasets, fields and the connection taken from
    // it are to be used within one test and not kept for the next.
    DataModuleFixture::Module m_data;

    // These three go through m_data.dtm on each call instead of holding a pointer, so they follow
    // the module that init() opened for the running test.
    SClientDataSet *hdr() const { return m_data.dtm->QryNmPrdef(); }
    SClientDataSet *nov() const { return m_data.dtm->QryNmPrnov(); }
    SClientDataSet *pan() const { return m_data.dtm->QryNmPrpan(); }

    // Inserts straight into the table, past the dataset, so none of the module's defaults, lookups
    // or stamps take part. A default-constructed QVariant is stored as null; the last two columns
    // are filled for H1 alone, which headerKeepsColumnsItHasNoFieldFor relies on.
    void header(int empr, double empl, const QString &cont, const QString &mdej, const QVariant &fecDeja,
                const QVariant &casCont = {}, const QVariant &adjGuid = {})
    {
        // The audit values differ from what an edit through the module leaves (state M and the
        // window's user), so a test can tell an untouched row from a stamped one.
        m_db.insert(u"NM_PRDEF"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, kStamp},
                                    {u"ACT_ESTA"_s, u"A"_s},
                                    {u"COD_EMPR"_s, empr},
                                    {u"COD_EMPL"_s, empl},
                                    {u"NRO_CONT"_s, cont},
                                    {u"COD_MDEJ"_s, mdej},
                                    {u"FEC_DEJA"_s, fecDeja},
                                    {u"CAS_CONT"_s, casCont},
                                    {u"ADJ_GUID"_s, adjGuid}});
    }
    // Adds a novelty of company 1 directly to the table. Concept and sequence tell apart the rows
    // of one employee, and terc may be null for a novelty without a third party. Called in the
    // middle of a test, it acts as another clerk's insert that the open dataset has not seen.
    void novelty(double empl, const QString &cont, int conc, int sec, const QVariant &terc)
    {
        m_db.insert(u"NM_PRNOV"_s, {{u"COD_EMPR"_s, 1},
                                    {u"RMT_NOVE"_s, 0},
                                    {u"COD_EMPL"_s, empl},
                                    {u"NRO_CONT"_s, cont},
                                    {u"COD_CONC"_s, conc},
                                    {u"SEC_CONC"_s, sec},
                                    {u"FEC_PAGO"_s, kLeaving},
                                    {u"TIP_NOVE"_s, u"V"_s},
                                    {u"CAN_NOVE"_s, 1.0},
                                    {u"VAL_CUOT"_s, 1000.0},
                                    {u"NUM_CUOT"_s, 1},
                                    {u"VAL_TOTA"_s, 1000.0},
                                    {u"SAL_NOVE"_s, 1000.0},
                                    {u"COD_TERC"_s, terc},
                                    {u"ABR_APLI"_s, u"US"_s},
                                    {u"EST_NOVE"_s, u"D"_s},
                                    {u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, kStamp},
                                    {u"ACT_ESTA"_s, u"A"_s}});
    }
    // Adds a period of company 1 with concept 10. The sequence also drives the dates, so that
    // periods of one employee follow each other without overlap: sec 1 runs from 2014 + 5 =
    // 2019-01-01 to 2018 + 5 = 2023-12-31, and sec 2 from 2024-01-01 to 2028-12-31.
    void period(double empl, const QString &cont, int sec)
    {
        m_db.insert(u"NM_PRPAN"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                                    {u"ACT_HORA"_s, kStamp},
                                    {u"ACT_ESTA"_s, u"A"_s},
                                    {u"COD_EMPR"_s, 1},
                                    {u"COD_EMPL"_s, empl},
                                    {u"NRO_CONT"_s, cont},
                                    {u"COD_CONC"_s, 10},
                                    {u"DIA_ACUM"_s, 15.0},
                                    {u"SEC_EMPL"_s, sec},
                                    {u"PER_DISF"_s, sec},
                                    {u"FEC_CAU1"_s, at(2014 + 5 * sec, 1, 1)},
                                    {u"FEC_CAU2"_s, at(2018 + 5 * sec, 12, 31)},
                                    {u"OBS_ERVA"_s, u"QUINQUENIO"_s}});
    }

    // Employees 100 (one active contract beside an ended one), 150, 200 (two
    // active), 300 (only ended contracts), 400 (an active contract in
    // another company only). Headers H1 (100, two novelties with concept and
    // third party, one period), H2 (200, unknown reason, no termination
    // date), H3 (150, a novelty whose concept does not exist, two periods)
    // and one header of company 2.
    void fill()
    {
        // A null inte stands for an employee without an internal code, which headerNames expects
        // to read as an empty string.
        const auto employee = [&](int empr, double empl, const QString &nom, const QString &ape, const QVariant &inte) {
            m_db.insert(u"BI_EMPLE"_s, {{u"COD_EMPR"_s, empr},
                                        {u"COD_EMPL"_s, empl},
                                        {u"NOM_EMPL"_s, nom},
                                        {u"APE_EMPL"_s, ape},
                                        {u"COD_INTE"_s, inte}});
        };
        // The tab and the blanks around both names must disappear in the header's calculated
        // names, while the blanks around E01 must survive.
        employee(1, 100, u"\tANA MARIA  "_s, u"  GOMEZ PEREZ "_s, u" E01 "_s);
        // The escape ends after 01 because J is not a hexadecimal digit, so the name starts with
        // the control character 1, which trimming has to remove as well as the blank at the end.
        employee(1, 150, u"\x01JOSE "_s, u"RUIZ"_s, {});
        employee(1, 200, u"LUIS"_s, u"DIAZ"_s, {});
        employee(1, 300, u"SIN"_s, u"ACTIVOS"_s, u"E03"_s);
        employee(1, 400, u"SIN"_s, u"CONTRATOS"_s, u"E04"_s);
        // Same employee number in company 2 with other names: a lookup that left the company out
        // of its key could return this row for H1.
        employee(2, 100, u"OTRA"_s, u"EMPRESA"_s, u"X"_s);
        const auto contract = [&](int empr, const QString &cont, double empl, const QString &acti) {
            m_db.insert(u"NM_CONTR"_s, {{u"COD_EMPR"_s, empr},
                                        {u"NRO_CONT"_s, cont},
                                        {u"COD_EMPL"_s, empl},
                                        {u"IND_ACTI"_s, acti},
                                        {u"FEC_INGR"_s, at(2015, 2, 1)}});
        };
        // Employee 100 has an ended contract beside the active one, so a lookup that ignored the
        // flag could pick C100X instead of C100A.
        contract(1, u"C100X"_s, 100, u"I"_s);
        contract(1, u"C100A"_s, 100, u"A"_s);
        contract(1, u"C150A"_s, 150, u"A"_s);
        // Two active contracts for employee 200 let filledContract show that one already typed is
        // kept rather than filled in again.
        contract(1, u"C200A"_s, 200, u"A"_s);
        contract(1, u"C200B"_s, 200, u"A"_s);
        contract(1, u"C300X"_s, 300, u"I"_s);
        // Employee 400 exists in company 1, but this contract is in company 2, so it must not
        // count as active for a company 1 header.
        contract(2, u"C400Z"_s, 400, u"A"_s);
        const auto reason = [&](int empr, const QString &code, const QString &name) {
            m_db.insert(u"NM_MDEJA"_s, {{u"COD_EMPR"_s, empr}, {u"COD_MDEJ"_s, code}, {u"NOM_MDEJ"_s, name}});
        };
        // The leading blank is deliberate: the reason's name is shown as read, unlike the
        // employee's names, which are trimmed.
        reason(1, u"RV"_s, u" RENUNCIA VOLUNTARIA"_s);
        reason(1, u"DJ"_s, u"DESPIDO JUSTA CAUSA"_s);
        // DS exists in company 2 alone. headerNames adds a company 1 header with this code and
        // expects no name for it.
        reason(2, u"DS"_s, u"DESPIDO"_s);
        const auto payrollConcept = [&](int empr, int code, const QString &name) {
            m_db.insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, empr}, {u"COD_CONC"_s, code}, {u"NOM_CONC"_s, name}});
        };
        // Concepts 10 and 115 are the valid ones for company 1. Code 20 below belongs to company 2
        // and 999 is in neither, so both must be refused.
        payrollConcept(1, 10, u"HORAS EXTRAS"_s);
        payrollConcept(1, 115, u"LIBRANZA"_s);
        payrollConcept(2, 20, u"BONIFICACION"_s);
        // The code is a double, as in the dataset's field, and name and surnames are stored apart;
        // thirdPartyName checks how they are joined.
        const auto party = [&](int empr, double code, const QString &nom, const QString &ape) {
            m_db.insert(u"GN_TERCE"_s,
                        {{u"COD_EMPR"_s, empr}, {u"COD_TERC"_s, code}, {u"NOM_TERC"_s, nom}, {u"APE_TERC"_s, ape}});
        };
        party(1, 900, u"  BANCO  "_s, u"   DE OCCIDENTE "_s);
        // Empty surnames leave the joining blank at the end of the name, which thirdPartyName
        // expects to find there.
        party(1, 901, u"FONDO NACIONAL"_s, u""_s);
        // 40 letters, a blank and 30 letters make 71 characters, more than the 50 that the
        // calculated name keeps.
        party(1, 902, QString(40, u'A'), QString(30, u'B'));
        party(2, 903, u"OTRA"_s, u"EMPRESA"_s);

        // The last two arguments fill columns for which the header dataset has no field, so that a
        // save which overwrote them could be noticed.
        header(1, 100, u"C100A"_s, u"RV"_s, kLeaving, 77, u"6f1c2d3e-0000-4000-8000-00000000abcd"_s);
        // Reason XX is in no company's list, and the null termination date is what leaves the
        // payment date of a new novelty empty in noveltyDefaults.
        header(1, 200, u"C200A"_s, u"XX"_s, {});
        header(1, 150, u"C150A"_s, u"RV"_s, at(2024, 5, 1));
        // Shares employee and contract with H1 and differs in company, reason and date, so a test
        // has to name the company to reach it.
        header(2, 100, u"C100A"_s, u"DS"_s, at(2024, 6, 30));
        novelty(100, u"C100A"_s, 10, 1, 900.0);
        novelty(100, u"C100A"_s, 115, 1, 901.0);
        // Concept 999 is missing while third party 900 exists, so the failure comes from the
        // concept and a needless third-party query would show in the request count.
        novelty(150, u"C150A"_s, 999, 1, 900.0);
        period(100, u"C100A"_s, 1);
        period(150, u"C150A"_s, 1);
        // The second period gives employee 150 a different count from employee 100, so the label
        // changes when the header moves between them.
        period(150, u"C150A"_s, 2);
    }

    // As the window's company change does: attached, then the list opens.
    void openList(bool afterScroll = true)
    {
        // With false the detail lists stay closed until a test calls QryNmPrdefAfterScroll itself,
        // which keeps their requests out of what is measured. The handler is bound to the module's
        // plain pointer and so may not outlive it.
        if (afterScroll)
            hdr()->AfterScroll = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterScroll, m_data.dtm.get());
        hdr()->Open();
    }
    // The key needs the company as well, since employee 100 has a header in company 1 and another
    // in company 2. The result must be checked: on false the cursor is not on the wanted header.
    bool goTo(double empl, int empr = 1) { return hdr()->Locate(u"COD_EMPR;COD_EMPL"_s, {empr, empl}); }
    template<typename F>
    qint64 cost(F &&f)
    {
        // The counter is set to zero just before f runs, so requests made while a test prepares
        // its state are left out and the result is what f alone sent.
        m_data.conn->ResetRequestCount();
        f();
        return m_data.conn->RequestCount();
    }
    // Asks the test database itself rather than a dataset, so the value is what was saved and not
    // what an edit buffer holds.
    QVariant stored(const QString &sql) { return m_db.queryValue(sql); }

private slots:
    // The schema is created once for the whole class; init() then empties and refills the tables
    // for each test.
    void initTestCase() { m_db.createSchema(); }

    void init()
    {
        // The tables are cleared before the test and not after it, so rows left by a test that
        // stopped halfway cannot collide with the ones fill() inserts.
        for (const char *table :
             {"NM_PRDEF", "NM_PRNOV", "NM_PRPAN", "BI_EMPLE", "NM_CONTR", "NM_MDEJA", "NM_CONCE", "GN_TERCE"})
            m_db.clearTable(QLatin1String(table));
        // The rows have to be in place before the module opens, and the tag is set before it too;
        // the tests expect company 1 on the rows they append.
        fill();
        Application::SetTag(1);
        m_data.open(m_db.params());
    }

    // Qt Test calls this after a failed test as well, so the next init() does not find the module
    // still open.
    void cleanup() { m_data.close(); }

    // ------------------------------------------------------------ headers

    void newHeaderDefaultsThenEmptyDetails()
    {
        openList();
        QVERIFY(goTo(100));
        // H1 has two novelties and one period, so the labels start at 2 and 1 and the later zeros
        // can come only from the re-query that Append causes.
        QCOMPARE(m_data.window.lblNroRegistros, counter(2));
        QCOMPARE(m_data.window.lblRegPA, counter(1));

        // Set after the list is open, so the stamp has to read the user when the header is begun
        // and not when the module was opened.
        m_data.window.user = u"CLERK2"_s;
        // The two clock readings enclose Append, which lets the stamp be checked without knowing
        // its exact value.
        const QDateTime before = QDateTime::currentDateTime();
        hdr()->Append();
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(m_data.dtm->QryNmPrdefCOD_EMPR->AsInteger(), 1);
        QCOMPARE(m_data.dtm->QryNmPrdefACT_USUA->AsString(), u"CLERK2"_s);
        QCOMPARE(m_data.dtm->QryNmPrdefACT_ESTA->AsString(), u"A"_s);
        QVERIFY(m_data.dtm->QryNmPrdefACT_HORA->AsDateTime() >= before);
        QVERIFY(m_data.dtm->QryNmPrdefACT_HORA->AsDateTime() <= after);
        // A new header leaves these four to the clerk. Here the employee must be null and not 0,
        // although the detail queries below receive 0 for it.
        for (SField *f : {m_data.dtm->QryNmPrdefCOD_EMPL, m_data.dtm->QryNmPrdefNRO_CONT,
                          m_data.dtm->QryNmPrdefCOD_MDEJ, m_data.dtm->QryNmPrdefFEC_DEJA})
            QVERIFY2(f->IsNull(), qPrintable(f->FieldName()));

        // Both details re-queried for employee 0 and an empty contract.
        for (SClientDataSet *detail : {nov(), pan()}) {
            // The details must be open and empty, not closed. Their parameters are, in order,
            // company, employee and contract; ReConsultar in savedNoveltiesAreReadAgain passes
            // them in the same order.
            QVERIFY(detail->Active());
            QCOMPARE(detail->Params()->Items(0)->Value().toInt(), 1);
            QCOMPARE(detail->Params()->Items(1)->Value().toDouble(), 0.0);
            QCOMPARE(detail->Params()->Items(2)->Value().toString(), QString());
            QCOMPARE(detail->RecordCount(), 0);
        }
        QCOMPARE(m_data.window.lblNroRegistros, counter(0));
        QCOMPARE(m_data.window.lblRegPA, counter(0));
    }

    void headerEditStampsWhenEditingStarts()
    {
        openList(false);
        QVERIFY(goTo(100));
        m_data.window.user = u"CLERK2"_s;
        const QDateTime before = QDateTime::currentDateTime();
        // Editing alone must stamp: no field is written between this call and the checks of state
        // M, user and time.
        hdr()->Edit();
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(m_data.dtm->QryNmPrdefACT_ESTA->AsString(), u"M"_s);
        QCOMPARE(m_data.dtm->QryNmPrdefACT_USUA->AsString(), u"CLERK2"_s);
        const QDateTime stamp = m_data.dtm->QryNmPrdefACT_HORA->AsDateTime();
        QVERIFY(stamp >= before && stamp <= after);

        // The stamps live in the edit buffer until Post, so cancelling brings back the fixture's A
        // and ADMIN.
        hdr()->Cancel();
        QCOMPARE(m_data.dtm->QryNmPrdefACT_ESTA->AsString(), u"A"_s);
        QCOMPARE(m_data.dtm->QryNmPrdefACT_USUA->AsString(), u"ADMIN"_s);

        // Keeps the time set when this second edit starts and finds it in the table after Post. A
        // stamp renewed by the field write or by Post would replace it.
        hdr()->Edit();
        const QDateTime second = m_data.dtm->QryNmPrdefACT_HORA->AsDateTime();
        m_data.dtm->QryNmPrdefCOD_MDEJ->SetAsString(u"DJ"_s);
        hdr()->Post();
        QCOMPARE(stored(u"SELECT ACT_HORA FROM NM_PRDEF WHERE COD_EMPR = 1 AND COD_EMPL = 100"_s).toDateTime(), second);
    }

    void employeeFillsItsActiveContract()
    {
        openList(false);
        hdr()->Append();
        // Writing the employee alone has to fill the contract. C100A and not the ended C100X is
        // expected, and the calculated name follows in the same step.
        m_data.dtm->QryNmPrdefCOD_EMPL->SetAsFloat(100);
        // TrimRight removes trailing blanks that the column may bring along, so the comparison
        // does not depend on padding.
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrdefNRO_CONT->AsString()), u"C100A"_s);
        QCOMPARE(m_data.dtm->QryNmPrdefCOD_EMPL->AsFloat(), 100.0);
        QCOMPARE(m_data.dtm->QryNmPrdefDtfNmbEmpleado->AsString(), u"ANA MARIA"_s);
    }

    // The employee lookup writes the contract first; a contract that is not
    // an active one of the new employee is replaced.
    void filledContract_data()
    {
        // In the first row the typed contract already fits the employee; in the other two it fails
        // for a different reason each, by owner or by activity flag.
        QTest::addColumn<QString>("contract");
        QTest::addColumn<double>("employee");
        QTest::addColumn<QString>("expected");
        QTest::newRow("an active contract of the new employee is kept") << u"C200B"_s << 200.0 << u"C200B"_s;
        QTest::newRow("another employee's contract is replaced") << u"C200B"_s << 100.0 << u"C100A"_s;
        QTest::newRow("an ended contract of the new employee is replaced") << u"C100X"_s << 100.0 << u"C100A"_s;
    }
    void filledContract()
    {
        QFETCH(QString, contract);
        QFETCH(double, employee);
        QFETCH(QString, expected);
        openList(false);
        hdr()->Append();
        // The contract is written before the employee because the employee's lookup examines the
        // contract it finds in the record. In the opposite order the case under test would not
        // arise.
        m_data.dtm->QryNmPrdefNRO_CONT->SetAsString(contract);
        m_data.dtm->QryNmPrdefCOD_EMPL->SetAsFloat(employee);
        QCOMPARE(m_data.dtm->QryNmPrdefCOD_EMPL->AsFloat(), employee);
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrdefNRO_CONT->AsString()), expected);
    }

    void employeeWithoutActiveContractIsRefused_data()
    {
        // The rule must hold both where the old values are null, in a new header, and where they
        // are 100 and C100A, in a saved one.
        QTest::addColumn<bool>("newHeader");
        QTest::addColumn<double>("employee");
        QTest::newRow("new header, only ended contracts") << true << 300.0;
        QTest::newRow("new header, active contract in another company only") << true << 400.0;
        QTest::newRow("saved header, only ended contracts") << false << 300.0;
        // Employee 500 is not in the employee table either; the missing active contract is still
        // what the message reports.
        QTest::newRow("saved header, no contract at all") << false << 500.0;
    }
    void employeeWithoutActiveContractIsRefused()
    {
        QFETCH(bool, newHeader);
        QFETCH(double, employee);
        openList(false);
        if (newHeader) {
            hdr()->Append();
        } else {
            QVERIFY(goTo(100));
            hdr()->Edit();
        }
        // Taken as variants so that null stays distinct from 0 or an empty string when the values
        // are compared after the refusal.
        const QVariant previousEmployee = m_data.dtm->QryNmPrdefCOD_EMPL->Value();
        const QVariant previousContract = m_data.dtm->QryNmPrdefNRO_CONT->Value();
        // The error is raised by the assignment itself, not by Post. Employee and contract must
        // both keep their old values and the record must stay in its state, so the clerk can type
        // another number.
        QCOMPARE(raisedMessage([&] { m_data.dtm->QryNmPrdefCOD_EMPL->SetAsFloat(employee); }), kNoActiveContracts);
        QCOMPARE(m_data.dtm->QryNmPrdefCOD_EMPL->Value(), previousEmployee);
        QCOMPARE(m_data.dtm->QryNmPrdefNRO_CONT->Value(), previousContract);
        QCOMPARE(hdr()->State(), newHeader ? dsInsert : dsEdit);
    }

    void clearingTheEmployeeAsksNothing()
    {
        openList(false);
        QVERIFY(goTo(100));
        // The two requests counted next are the employee and reason lookups, which run after a
        // header field is written even if the code is now null. A third request would mean that
        // contracts were searched for no employee.
        hdr()->Edit();
        // Only the names are worked out again.
        QCOMPARE(cost([&] { m_data.dtm->QryNmPrdefCOD_EMPL->Clear(); }), 2);
        QVERIFY(m_data.dtm->QryNmPrdefCOD_EMPL->IsNull());
        // Clearing the employee leaves the contract alone; it is replaced when another employee is
        // typed and the contract does not fit.
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrdefNRO_CONT->AsString()), u"C100A"_s);
        QCOMPARE(m_data.dtm->QryNmPrdefDtfNmbEmpleado->AsString(), QString());
    }

    void headerNames_data()
    {
        QTest::addColumn<double>("employee");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("surnames");
        QTest::addColumn<QString>("internal");
        QTest::addColumn<QString>("reason");
        // The expected internal code keeps both blanks, " E01 ", while the employee's names lose
        // theirs.
        QTest::newRow("names trimmed, code and reason as read")
            << 100.0 << u"ANA MARIA"_s << u"GOMEZ PEREZ"_s << u" E01 "_s << u" RENUNCIA VOLUNTARIA"_s;
        QTest::newRow("control characters trimmed too, null code")
            << 150.0 << u"JOSE"_s << u"RUIZ"_s << u""_s << u" RENUNCIA VOLUNTARIA"_s;
        QTest::newRow("unknown reason") << 200.0 << u"LUIS"_s << u"DIAZ"_s << u""_s << u""_s;
        // This header is added by the test itself: employee 999 is in no table of employees, and
        // reason DS exists under company 2 alone, so the four names must be empty without an
        // error.
        QTest::newRow("unknown employee, another company's reason") << 999.0 << u""_s << u""_s << u""_s << u""_s;
    }
    void headerNames()
    {
        QFETCH(double, employee);
        QFETCH(QString, names);
        QFETCH(QString, surnames);
        QFETCH(QString, internal);
        QFETCH(QString, reason);
        // Inserted before the list opens, so that the open reads it with the fixture's headers.
        header(1, 999, u"C999"_s, u"DS"_s, {});
        openList(false);
        QVERIFY(goTo(employee));
        QCOMPARE(m_data.dtm->QryNmPrdefDtfNmbEmpleado->AsString(), names);
        QCOMPARE(m_data.dtm->QryNmPrdefDtfApeEmpleado->AsString(), surnames);
        QCOMPARE(m_data.dtm->QryNmPrdefDtfCodInte->AsString(), internal);
        // Trims the right side alone: the leading blank of the reason's name is part of what is
        // checked.
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrdefDtfNomDeja->AsString()), reason);
    }

    // The after-scroll handler belongs to the window's company change.
    void movingRequeriesNothingUntilTheWindowAttaches()
    {
        openList(false);
        // Two moves between headers with different details: had either been followed by a
        // re-query, a list would be open or a label would have changed from its starting text.
        QVERIFY(goTo(100));
        QVERIFY(goTo(150));
        QVERIFY(!nov()->Active());
        QVERIFY(!pan()->Active());
        QCOMPARE(m_data.window.lblNroRegistros, kUntouched);
        QCOMPARE(m_data.window.lblRegPA, kUntouched);
    }

    // The periods follow the header even when its novelties fail, and the
    // third party of a novelty whose concept is missing is never asked for.
    void failingNoveltiesStillRequeryThePeriods()
    {
        openList(false);
        QVERIFY(goTo(100));
        // Called by hand, since openList(false) attached no handler. It loads the lists of H1
        // first, so the checks for employee 150 cannot pass on lists that were never read.
        m_data.dtm->QryNmPrdefAfterScroll(hdr());
        QCOMPARE(m_data.window.lblRegPA, counter(1));
        QVERIFY(goTo(150));
        QString message;
        // Novelties 1 + their concept 1, periods 1 + the first one's concept 1.
        QCOMPARE(cost([&] { message = raisedMessage([&] { m_data.dtm->QryNmPrdefAfterScroll(hdr()); }); }), 4);
        // The concept's error still reaches the caller, but only after the periods have been read:
        // the two rows below belong to employee 150 and no longer to 100.
        QCOMPARE(message, kNoConcept);
        QCOMPARE(pan()->RecordCount(), 2);
        QCOMPARE(m_data.dtm->QryNmPrpanCOD_EMPL->AsFloat(), 150.0);
        // The novelty row itself was read before its concept failed, so the counter shows 1 and
        // not 0.
        QCOMPARE(m_data.window.lblNroRegistros, counter(1));
        QCOMPARE(m_data.window.lblRegPA, counter(2));

        // The stored row whose concept is gone can still be corrected.
        nov()->Edit();
        // The refusal applies to the code being written, not to the one already stored, so
        // replacing 999 with 115 raises nothing and the row can be saved.
        QVERIFY_THROWS_NO_EXCEPTION(m_data.dtm->QryNmPrnovCOD_CONC->SetAsInteger(115));
        nov()->Post();
        QCOMPARE(stored(u"SELECT COD_CONC FROM NM_PRNOV WHERE COD_EMPL = 150"_s).toInt(), 115);
    }

    void headerKeepsColumnsItHasNoFieldFor()
    {
        openList(false);
        QVERIFY(goTo(100));
        hdr()->Edit();
        m_data.dtm->QryNmPrdefCOD_MDEJ->SetAsString(u"DJ"_s);
        hdr()->Post();
        // Read from the table, because the dataset has no fields for the first two columns. They
        // must still hold 77 and the identifier that fill() stored, while the reason and the audit
        // columns carry the edit.
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT CAS_CONT, ADJ_GUID, COD_MDEJ, ACT_ESTA, ACT_USUA FROM NM_PRDEF "
            "WHERE COD_EMPR = 1 AND COD_EMPL = 100"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 77);
        QCOMPARE(rows[0][1].toString(), u"6f1c2d3e-0000-4000-8000-00000000abcd"_s);
        QCOMPARE(TrimRight(rows[0][2].toString()), u"DJ"_s);
        QCOMPARE(TrimRight(rows[0][3].toString()), u"M"_s);
        // The window's user was not changed in this test, so this is the one the fixture starts
        // with.
        QCOMPARE(TrimRight(rows[0][4].toString()), u"CLERK1"_s);
    }

    // ---------------------------------------------------------- novelties

    void noveltyWaitsForTheHeaderToBeSaved_data()
    {
        QTest::addColumn<bool>("newHeader");
        QTest::newRow("header being inserted") << true;
        QTest::newRow("header being edited") << false;
    }
    void noveltyWaitsForTheHeaderToBeSaved()
    {
        QFETCH(bool, newHeader);
        openList();
        QVERIFY(goTo(100));
        if (newHeader) {
            hdr()->Append();
        } else {
            hdr()->Edit();
        }
        const int rows = nov()->RecordCount();
        // Append must fail before a row is begun: the list stays in browse with the same count,
        // and the header stays open for editing.
        QCOMPARE(raisedMessage([&] { nov()->Append(); }), kSaveHeaderFirst);
        QCOMPARE(nov()->State(), dsBrowse);
        QCOMPARE(nov()->RecordCount(), rows);
        QCOMPARE(hdr()->State(), newHeader ? dsInsert : dsEdit);

        if (newHeader) {
            // Contract first again, so the employee's lookup finds C200B fitting and keeps it. The
            // fixture's header of employee 200 uses C200A, which makes this one distinct.
            m_data.dtm->QryNmPrdefNRO_CONT->SetAsString(u"C200B"_s);
            m_data.dtm->QryNmPrdefCOD_EMPL->SetAsFloat(200);
            m_data.dtm->QryNmPrdefCOD_MDEJ->SetAsString(u"RV"_s);
        }
        hdr()->Post();
        // Once the header is saved the same call succeeds, and the novelty takes its employee and
        // contract from that header, for a newly saved one 200 and C200B.
        nov()->Append();
        QCOMPARE(nov()->State(), dsInsert);
        QCOMPARE(m_data.dtm->QryNmPrnovCOD_EMPL->AsFloat(), newHeader ? 200.0 : 100.0);
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrnovNRO_CONT->AsString()), newHeader ? u"C200B"_s : u"C100A"_s);
    }

    void noveltyDefaults_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<double>("employee");
        QTest::addColumn<QString>("contract");
        QTest::addColumn<QDateTime>("leaving");
        QTest::newRow("header with a termination date") << 1 << 100.0 << u"C100A"_s << kLeaving;
        // An invalid QDateTime marks the case without a termination date and selects the second
        // half of the test.
        QTest::newRow("header without a termination date") << 1 << 200.0 << u"C200A"_s << QDateTime();
        QTest::newRow("header of another company") << 2 << 100.0 << u"C100A"_s << at(2024, 6, 30);
    }
    void noveltyDefaults()
    {
        QFETCH(int, company);
        QFETCH(double, employee);
        QFETCH(QString, contract);
        QFETCH(QDateTime, leaving);
        openList();
        QVERIFY(goTo(employee, company));
        const QDateTime before = QDateTime::currentDateTime();
        nov()->Append();
        const QDateTime after = QDateTime::currentDateTime();
        TDtmNmPrdef &d = *m_data.dtm;
        // Stays 1 even for the row whose header belongs to company 2; employee and contract do
        // come from the header.
        QCOMPARE(d.QryNmPrnovCOD_EMPR->AsInteger(), 1);
        QCOMPARE(d.QryNmPrnovCOD_EMPL->AsFloat(), employee);
        QCOMPARE(TrimRight(d.QryNmPrnovNRO_CONT->AsString()), contract);
        // Compares the variant, not AsInteger, so that a field left null does not pass for zero.
        QCOMPARE(d.QryNmPrnovRMT_NOVE->Value(), QVariant(0));
        QCOMPARE(d.QryNmPrnovSEC_CONC->Value(), QVariant(0));
        QCOMPARE(d.QryNmPrnovNUM_CUOT->Value(), QVariant(0));
        QCOMPARE(d.QryNmPrnovSAL_NOVE->Value(), QVariant(0.0));
        QCOMPARE(d.QryNmPrnovVAL_TOTA->Value(), QVariant(0.0));
        QCOMPARE(d.QryNmPrnovTIP_NOVE->AsString(), u"V"_s);
        QCOMPARE(d.QryNmPrnovEST_NOVE->AsString(), u"D"_s);
        QCOMPARE(d.QryNmPrnovABR_APLI->AsString(), u"US"_s);
        QCOMPARE(d.QryNmPrnovACT_ESTA->AsString(), u"A"_s);
        QCOMPARE(d.QryNmPrnovACT_USUA->AsString(), u"CLERK1"_s);
        QVERIFY(d.QryNmPrnovACT_HORA->AsDateTime() >= before && d.QryNmPrnovACT_HORA->AsDateTime() <= after);
        // These stay null, among them the quantity and the instalment value, in contrast to the
        // total and the balance, which start at zero. With no concept or third party yet, the
        // calculated names are null too.
        for (SField *f : {d.QryNmPrnovCOD_CONC, d.QryNmPrnovCAN_NOVE, d.QryNmPrnovVAL_CUOT, d.QryNmPrnovCOD_TERC,
                          d.QryNmPrnovSEC_APLI, d.QryNmPrnovDtfNmbConc, d.QryNmPrnovDtfNmbTerc})
            QVERIFY2(f->IsNull(), qPrintable(f->FieldName()));

        if (leaving.isValid()) {
            // Both dates come from the header's termination date and not from the current day.
            QCOMPARE(d.QryNmPrnovFEC_PAGO->AsDateTime(), leaving);
            QCOMPARE(d.QryNmPrnovFEC_REAL->AsDateTime(), leaving);
            return;
        }
        // No zero date: the clerk is asked for the payment date.
        QVERIFY(d.QryNmPrnovFEC_PAGO->IsNull());
        QVERIFY(d.QryNmPrnovFEC_REAL->IsNull());
        // The concept is filled in so that the payment date is the required value Post reports
        // missing.
        d.QryNmPrnovCOD_CONC->SetAsInteger(10);
        QCOMPARE(raisedMessage([&] { nov()->Post(); }), u"Field 'Fecha de Pago' must have a value"_s);
        // The failed Post leaves the row in insertion, so the clerk can complete it, and nothing
        // reaches the table; employee 200 has no novelties in the fixture, hence 0.
        QCOMPARE(nov()->State(), dsInsert);
        QCOMPARE(stored(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = 200"_s).toInt(), 0);
    }

    // The grid's pick lists write the words; the one-letter columns keep
    // their first letter.
    void pickListWordsKeepTheirFirstLetter()
    {
        openList();
        QVERIFY(goTo(100));
        nov()->Append();
        // A new novelty starts with V and D, so F and P are written first. The later "Variable"
        // and "Definitiva" then have to change the fields back and cannot pass on the defaults.
        m_data.dtm->QryNmPrnovTIP_NOVE->SetAsString(u"Fija"_s);
        m_data.dtm->QryNmPrnovEST_NOVE->SetAsString(u"Pendiente"_s);
        QCOMPARE(m_data.dtm->QryNmPrnovTIP_NOVE->AsString(), u"F"_s);
        QCOMPARE(m_data.dtm->QryNmPrnovEST_NOVE->AsString(), u"P"_s);
        m_data.dtm->QryNmPrnovTIP_NOVE->SetAsString(u"Variable"_s);
        m_data.dtm->QryNmPrnovEST_NOVE->SetAsString(u"Definitiva"_s);
        // Concept 10 already exists for H1 with sequence 1. The new row keeps the default sequence
        // 0, so it does not clash and the query below finds it alone.
        m_data.dtm->QryNmPrnovCOD_CONC->SetAsInteger(10);
        nov()->Post();
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT TIP_NOVE, EST_NOVE FROM NM_PRNOV WHERE COD_EMPL = 100 AND COD_CONC = 10 AND SEC_CONC = 0"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), u"V"_s);
        QCOMPARE(rows[0][1].toString(), u"D"_s);
    }

    void thirdPartyName_data()
    {
        QTest::addColumn<QVariant>("party");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("requests");
        // Name and surnames are trimmed and then joined by one blank: "  BANCO  " and "   DE
        // OCCIDENTE " give "BANCO DE OCCIDENTE".
        QTest::newRow("blanks around name and surnames") << QVariant(900.0) << u"BANCO DE OCCIDENTE"_s << 1;
        QTest::newRow("empty surnames") << QVariant(901.0) << u"FONDO NACIONAL "_s << 1;
        // The cut counts the joining blank: 40 + 1 + 9 = 50, so 9 of the 30 letters B remain.
        QTest::newRow("cut to 50") << QVariant(902.0) << QString(40, u'A') + u' ' + QString(9, u'B') << 1;
        QTest::newRow("no third party, no query") << QVariant() << QString() << 0;
    }
    void thirdPartyName()
    {
        QFETCH(QVariant, party);
        QFETCH(QString, name);
        QFETCH(int, requests);
        openList();
        QVERIFY(goTo(100));
        nov()->Append();
        // The novelty has no concept yet, so the one request is the third party's alone. Once a
        // concept is set the same write costs two, as requestsPerOperation shows.
        QCOMPARE(cost([&] { m_data.dtm->QryNmPrnovCOD_TERC->SetValue(party); }), requests);
        QCOMPARE(m_data.dtm->QryNmPrnovDtfNmbTerc->AsString(), name);
    }

    // A code whose names cannot be worked out is refused like a failed
    // validation: the old value stays and is what a save stores.
    void unknownCodeIsRefused_data()
    {
        // Codes 20 and 903 exist in company 2, so those rows check that the lookup is bound to the
        // company and does not just look for the number.
        QTest::addColumn<bool>("isPeriod");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("novelty, concept that does not exist") << false << u"COD_CONC"_s << QVariant(999) << kNoConcept;
        QTest::newRow("novelty, another company's concept") << false << u"COD_CONC"_s << QVariant(20) << kNoConcept;
        QTest::newRow("novelty, third party that does not exist")
            << false << u"COD_TERC"_s << QVariant(555.0) << kNoThirdParty;
        QTest::newRow("novelty, another company's third party")
            << false << u"COD_TERC"_s << QVariant(903.0) << kNoThirdParty;
        QTest::newRow("period, concept that does not exist") << true << u"COD_CONC"_s << QVariant(999) << kNoConcept;
    }
    void unknownCodeIsRefused()
    {
        QFETCH(bool, isPeriod);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        openList();
        QVERIFY(goTo(100));
        SClientDataSet *ds = isPeriod ? pan() : nov();
        // Edits whichever row the list stands on; its key is read from the record below, so the
        // test does not depend on the order of the novelties.
        ds->Edit();
        SField *f = ds->FieldByName(field);
        const QVariant old = f->Value();
        // The error comes from the write, and the field must already hold the old value again when
        // it arrives. Otherwise the Post below would save the refused code.
        QCOMPARE(raisedMessage([&] { f->SetValue(value); }), message);
        QCOMPARE(f->Value(), old);
        // The key is read before Post because saving a novelty reads the list again and moves it
        // to the first row, which may be a different one.
        const double seq = ds->FieldByName(isPeriod ? u"SEC_EMPL"_s : u"SEC_CONC"_s)->AsFloat();
        const int conc = ds->FieldByName(u"COD_CONC"_s)->AsInteger();
        ds->Post();
        const QString table = isPeriod ? u"NM_PRPAN"_s : u"NM_PRNOV"_s;
        // A period is found by its sequence within the employee, while a novelty needs concept and
        // sequence together, as sequence 1 occurs under both concepts of employee 100.
        const QVariantMap key = isPeriod
                                    ? QVariantMap{{u"COD_EMPL"_s, 100}, {u"SEC_EMPL"_s, seq}}
                                    : QVariantMap{{u"COD_EMPL"_s, 100}, {u"COD_CONC"_s, conc}, {u"SEC_CONC"_s, seq}};
        // Both sides are turned into doubles, so integer and decimal columns compare alike
        // whatever type the database returns.
        QCOMPARE(m_db.valueOf(table, field, key).toDouble(), old.toDouble());
    }

    void noveltyCounterAfterSaveNotAfterDelete()
    {
        openList();
        QVERIFY(goTo(100));
        QCOMPARE(m_data.window.lblNroRegistros, counter(2));
        nov()->Append();
        m_data.dtm->QryNmPrnovCOD_CONC->SetAsInteger(10);
        nov()->Post();
        // The save updates the label, the deletion does not: it goes on showing 3 while the list
        // and the table hold 2.
        QCOMPARE(m_data.window.lblNroRegistros, counter(3));
        // The list was read again after Post and stands on its first row, so this need not delete
        // the novelty just added. The checks therefore look at counts and not at which row is
        // gone.
        nov()->Delete();
        QCOMPARE(m_data.window.lblNroRegistros, counter(3));
        QCOMPARE(nov()->RecordCount(), 2);
        QCOMPARE(stored(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = 100"_s).toInt(), 2);
    }

    // After a save the list is read again: the rows the server holds now
    // (another clerk's included), from the first, with the counter left as
    // the save set it.
    void savedNoveltiesAreReadAgain()
    {
        openList();
        QVERIFY(goTo(100));
        // Stored behind the open list's back: the dataset still holds two rows when the clerk
        // begins a third.
        novelty(100, u"C100A"_s, 115, 2, {});
        nov()->Append();
        m_data.dtm->QryNmPrnovCOD_CONC->SetAsInteger(10);
        nov()->Post();
        // The label counts what the list held at the save, 2 + 1 = 3, while the list read
        // afterwards has 4 rows with the other clerk's.
        QCOMPARE(m_data.window.lblNroRegistros, counter(3));
        QCOMPARE(nov()->State(), dsBrowse);
        QCOMPARE(nov()->RecNo(), 1);
        QCOMPARE(nov()->RecordCount(), 4);

        // A second module on the same connection reads the same novelties anew. Its first row
        // serves as the expected one, so the test assumes no order of its own for the engines.
        TDtmNmPrdef fresh(nullptr);
        fresh.SetRemoteServer(m_data.conn.get());
        TDtmGnLibre::ReConsultar(fresh.QryNmPrnov(), {1, 100.0, u"C100A"_s});
        nov()->First();
        QCOMPARE(m_data.dtm->QryNmPrnovCOD_CONC->AsInteger(), fresh.QryNmPrnovCOD_CONC->AsInteger());
        QCOMPARE(m_data.dtm->QryNmPrnovSEC_CONC->AsInteger(), fresh.QryNmPrnovSEC_CONC->AsInteger());
    }

    // ------------------------------------------------------------ periods

    void periodDefaults_data()
    {
        QTest::addColumn<bool>("emptyNewHeader");
        QTest::addColumn<int>("company");
        QTest::addColumn<double>("employee");
        QTest::addColumn<QString>("contract");
        // Unlike a novelty, a period may be begun while its header is still unsaved; it then gets
        // employee 0 and an empty contract.
        QTest::newRow("under an unsaved empty header") << true << 1 << 0.0 << QString();
        QTest::newRow("under a saved header") << false << 1 << 100.0 << u"C100A"_s;
        // As with novelties, the company expected on the new period is 1 although the header
        // belongs to company 2.
        QTest::newRow("under a header of another company") << false << 2 << 100.0 << u"C100A"_s;
    }
    void periodDefaults()
    {
        QFETCH(bool, emptyNewHeader);
        QFETCH(int, company);
        QFETCH(double, employee);
        QFETCH(QString, contract);
        openList();
        QVERIFY(goTo(100, company));
        if (emptyNewHeader)
            hdr()->Append();
        // Changed after the header was begun, so the user found on the period must have been read
        // when the period itself was appended.
        m_data.window.user = u"CLERK2"_s;
        const QDateTime before = QDateTime::currentDateTime();
        pan()->Append();
        const QDateTime after = QDateTime::currentDateTime();
        TDtmNmPrdef &d = *m_data.dtm;
        QCOMPARE(d.QryNmPrpanCOD_EMPR->AsInteger(), 1);
        // Needed beside the next comparison, since a null field could also read as 0 under the
        // empty header.
        QVERIFY(!d.QryNmPrpanCOD_EMPL->IsNull());
        QCOMPARE(d.QryNmPrpanCOD_EMPL->AsFloat(), employee);
        QCOMPARE(TrimRight(d.QryNmPrpanNRO_CONT->AsString()), contract);
        QCOMPARE(d.QryNmPrpanACT_USUA->AsString(), u"CLERK2"_s);
        QCOMPARE(d.QryNmPrpanACT_ESTA->AsString(), u"A"_s);
        QVERIFY(d.QryNmPrpanACT_HORA->AsDateTime() >= before && d.QryNmPrpanACT_HORA->AsDateTime() <= after);
        // Lists what a new period may have filled; the loop walks the dataset's own fields, so a
        // default added for some other field fails the test without a change here.
        const QList<SField *> set = {d.QryNmPrpanCOD_EMPR, d.QryNmPrpanCOD_EMPL, d.QryNmPrpanNRO_CONT,
                                     d.QryNmPrpanACT_USUA, d.QryNmPrpanACT_HORA, d.QryNmPrpanACT_ESTA};
        for (SField *f : pan()->Fields()) {
            if (!set.contains(f))
                QVERIFY2(f->IsNull(), qPrintable(f->FieldName()));
        }
    }

    void periodEditLeavesItsAuditColumns()
    {
        openList();
        QVERIFY(goTo(100));
        m_data.window.user = u"CLERK2"_s;
        pan()->Edit();
        m_data.dtm->QryNmPrpanDIA_ACUM->SetAsFloat(20);
        pan()->Post();
        const QList<SRow> rows = m_db.queryRows(
            u"SELECT ACT_USUA, ACT_HORA, ACT_ESTA, DIA_ACUM FROM NM_PRPAN WHERE COD_EMPL = 100"_s);
        QCOMPARE(rows.size(), 1);
        // Editing a header stamps user, time and state, but a period keeps what it had: ADMIN, the
        // fixture's time to the millisecond and A, even with CLERK2 at the window. The 20 days
        // show that the save did happen.
        QCOMPARE(rows[0][0].toString(), u"ADMIN"_s);
        QCOMPARE(rows[0][1].toDateTime(), kStamp);
        QCOMPARE(TrimRight(rows[0][2].toString()), u"A"_s);
        QCOMPARE(rows[0][3].toDouble(), 20.0);
    }

    void periodNameAndCounter()
    {
        openList();
        QVERIFY(goTo(100));
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrpanDtfNmbConce->AsString()), u"HORAS EXTRAS"_s);
        QCOMPARE(m_data.window.lblRegPA, counter(1));
        pan()->Append();
        // One request is the new concept's name; a period has no other name to look up.
        QCOMPARE(cost([&] { m_data.dtm->QryNmPrpanCOD_CONC->SetAsInteger(115); }), 1);
        QCOMPARE(TrimRight(m_data.dtm->QryNmPrpanDtfNmbConce->AsString()), u"LIBRANZA"_s);
        // Sequence 2 and the years 2024 to 2028 are what period() would store for a second period,
        // so the new row does not clash with the existing sequence 1.
        m_data.dtm->QryNmPrpanSEC_EMPL->SetAsInteger(2);
        m_data.dtm->QryNmPrpanPER_DISF->SetAsInteger(2);
        m_data.dtm->QryNmPrpanFEC_CAU1->SetAsDateTime(at(2024, 1, 1));
        m_data.dtm->QryNmPrpanFEC_CAU2->SetAsDateTime(at(2028, 12, 31));
        pan()->Post();
        QCOMPARE(m_data.window.lblRegPA, counter(2));
        pan()->Delete();
        // As with novelties, the label is renewed by a save and not by a deletion, so it stays at
        // 2 with one row left.
        QCOMPARE(m_data.window.lblRegPA, counter(2));
        QCOMPARE(pan()->RecordCount(), 1);
        QCOMPARE(stored(u"SELECT COUNT(*) FROM NM_PRPAN WHERE COD_EMPL = 100"_s).toInt(), 1);
    }

    // ------------------------------------------------------ request costs

    // What each operation costs in server requests: every re-query is one,
    // names are worked out per row read and after every field write.
    void requestsPerOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("requests");
        // One for the list, one for the employee and one for the reason. The count does not grow
        // with the 254 headers, because names are looked up for the current row and not for the
        // whole list.
        QTest::newRow("open a list of 254 headers: its first row's names") << u"open"_s << 3;
        // Novelties 1, their first row's concept and third party 2, periods 1, and the first
        // period's concept 1.
        QTest::newRow("after-scroll: both lists, their first rows' names") << u"after-scroll"_s << 5;
        // Writing company, user, time and state costs two name lookups each, 4 x 2 = 8, and the
        // two detail queries bring it to 10.
        QTest::newRow("begin a header: four stamps, two empty lists") << u"new header"_s << 10;
        // Search for active contracts 1, names after the contract is written 2, names after the
        // employee is written 2.
        QTest::newRow("type an employee: contracts, contract and employee names") << u"employee"_s << 5;
        // The contract search is still made, but the contract is not written, which saves its two
        // name lookups: 1 + 2 = 3.
        QTest::newRow("type an employee whose contract is kept") << u"employee kept"_s << 3;
        // User, time and state are written, 3 x 2 = 6 name lookups.
        QTest::newRow("put a header into editing: three stamps") << u"edit header"_s << 6;
        QTest::newRow("save a header") << u"post header"_s << 1;
        // The defaults do write fields, but with concept and third party null there is no code to
        // look up.
        QTest::newRow("begin a novelty: nothing to look up") << u"new novelty"_s << 0;
        QTest::newRow("type a concept") << u"concept"_s << 1;
        QTest::newRow("type a third party: concept and third party") << u"third party"_s << 2;
        // The change 1, the list 1, and concept and third party of its first row 2.
        QTest::newRow("save a novelty: the change, the list again, its first row's names") << u"post novelty"_s << 4;
        QTest::newRow("begin a period: nothing to look up") << u"new period"_s << 0;
        QTest::newRow("put a period into editing: no stamps") << u"edit period"_s << 0;
        // One less step than for a novelty: the list is not read again after the save, and no name
        // is looked up.
        QTest::newRow("save a period: the change only") << u"post period"_s << 1;
    }
    void requestsPerOperation()
    {
        QFETCH(QString, operation);
        QFETCH(int, requests);
        TDtmNmPrdef &d = *m_data.dtm;
        // Loads the details of H1 by a direct call while no after-scroll handler is attached, so
        // later steps cannot set off further re-queries.
        const auto onFirstHeader = [&] {
            openList(false);
            QVERIFY(goTo(100));
            m_data.dtm->QryNmPrdefAfterScroll(hdr());
        };
        // Fills concept and third party while preparing, so their lookups are not counted when the
        // novelty is saved.
        const auto newNovelty = [&] {
            onFirstHeader();
            nov()->Append();
            d.QryNmPrnovCOD_CONC->SetAsInteger(10);
            d.QryNmPrnovCOD_TERC->SetAsFloat(900);
        };
        // Prepares a complete second period for H1 up to the point of Post, for the same reason.
        const auto newPeriod = [&] {
            onFirstHeader();
            pan()->Append();
            d.QryNmPrpanCOD_CONC->SetAsInteger(10);
            d.QryNmPrpanSEC_EMPL->SetAsInteger(2);
            d.QryNmPrpanPER_DISF->SetAsInteger(2);
            d.QryNmPrpanFEC_CAU1->SetAsDateTime(at(2024, 1, 1));
            d.QryNmPrpanFEC_CAU2->SetAsDateTime(at(2028, 12, 31));
        };
        struct Step
        {
            // prepare brings the module to the starting state and is not counted; measured is the
            // single operation whose requests are compared.
            std::function<void()> prepare;
            std::function<void()> measured;
        };
        // The keys must match the operation names of the data rows. The functions capture locals
        // by reference, which holds because they run before this method returns.
        const QHash<QString, Step> steps = {
            {u"open"_s,
             {[&] {
                  // Adds 250 headers, employees 10000 to 10249 with contracts P0 to P249, to the
                  // fixture's four, which makes the 254 of the row's title.
                  for (int i = 0; i < 250; ++i)
                      header(1, 10000 + i, u"P%1"_s.arg(i), u"RV"_s, {});
              },
              [&] { openList(false); }}},
            {u"after-scroll"_s,
             {[&] {
                  openList(false);
                  QVERIFY(goTo(100));
              },
              [&] { m_data.dtm->QryNmPrdefAfterScroll(hdr()); }}},
            {u"new header"_s, {[&] { openList(); }, [&] { hdr()->Append(); }}},
            {u"employee"_s,
             {[&] {
                  // Opened without the handler, so neither this Append nor the typing that follows
                  // sends detail queries.
                  openList(false);
                  hdr()->Append();
              },
              [&] { d.QryNmPrdefCOD_EMPL->SetAsFloat(100); }}},
            {u"employee kept"_s,
             {[&] {
                  openList(false);
                  hdr()->Append();
                  // Written in advance so that the measured step finds a contract that fits
                  // employee 200 and leaves it.
                  d.QryNmPrdefNRO_CONT->SetAsString(u"C200B"_s);
              },
              [&] { d.QryNmPrdefCOD_EMPL->SetAsFloat(200); }}},
            {u"edit header"_s,
             {[&] {
                  openList(false);
                  QVERIFY(goTo(100));
              },
              [&] { hdr()->Edit(); }}},
            {u"post header"_s,
             {[&] {
                  openList(false);
                  QVERIFY(goTo(100));
                  hdr()->Edit();
                  // Gives Post a change to send; the names looked up after this write are spent
                  // before counting starts.
                  d.QryNmPrdefCOD_MDEJ->SetAsString(u"DJ"_s);
              },
              [&] { hdr()->Post(); }}},
            {u"new novelty"_s, {onFirstHeader, [&] { nov()->Append(); }}},
            {u"concept"_s,
             {[&] {
                  onFirstHeader();
                  nov()->Append();
              },
              [&] { d.QryNmPrnovCOD_CONC->SetAsInteger(10); }}},
            {u"third party"_s,
             {[&] {
                  onFirstHeader();
                  nov()->Append();
                  // With the concept set, the measured write of the third party looks up both
                  // names again, hence 2 requests and not 1.
                  d.QryNmPrnovCOD_CONC->SetAsInteger(10);
              },
              [&] { d.QryNmPrnovCOD_TERC->SetAsFloat(900); }}},
            {u"post novelty"_s, {newNovelty, [&] { nov()->Post(); }}},
            {u"new period"_s, {onFirstHeader, [&] { pan()->Append(); }}},
            {u"edit period"_s, {onFirstHeader, [&] { pan()->Edit(); }}},
            {u"post period"_s, {newPeriod, [&] { pan()->Post(); }}},
        };
        // Stops on an operation name that has no entry: reading a missing key from a constant
        // QHash gives a default Step, and calling its empty functions would throw.
        QVERIFY(steps.contains(operation));
        steps[operation].prepare();
        // The count is compared for equality, so a saved request fails the test just as an added
        // one does, and the table has to be updated with either.
        QCOMPARE(cost(steps[operation].measured), requests);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included at the
// end, after the full definition.
CNM_TEST_MAIN(TstDNmPrdefRules)
#include "tst_dnmprdef_rules.moc"
