/*
 * Builds what a window test starts from: rows in the test database, a stored session, and the
 * module's data module and window on top of it. Rows go in first, since the session has to name a
 * user that insertClerk() stored and a window opens on what is already there. session() turns the
 * connection into load arguments, create() stores them and builds both objects, and close() takes
 * them down. Message boxes are diverted to a list of the caller's.
 */
#include "windowfixture.h"

#include "testsupport.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"

#include "db/sclientdataset.h"
#include "session/globals.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace WindowFixture {

QDateTime day(int y, int m, int d)
{
    return QDate(y, m, d).startOfDay();
}

LoadArguments session(const SConnectionParams &p, const QString &user, const QString &company,
                      const QString &emptyPassword, const QString &filter)
{
    const QString password = p.password.isEmpty() ? emptyPassword : p.password;
    return {p.protocol, p.alias, p.server, user, password, company, filter, u"1.0;2025-01-01"_s};
}

void ModuleWindow::create(const LoadArguments &args)
{
    // The order matters: old globals are cleared before the new session is stored, and the data
    // module exists before the window that is given it.
    ResetSessionGlobals();
    StoreSession(args);
    dtm = new TDtmNmPrdef(qApp);
    window = new TFrmNmPrdef(dtm);
    // Both pointers are already set here, so close() still deletes both objects when this call
    // raises.
    window->Create();
}

bool ModuleWindow::show()
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

void ModuleWindow::close()
{
    // The window was built on the data module, so it goes first. Setting the pointers to null lets
    // close() run again, as it does from the destructor after an explicit call.
    delete window;
    window = nullptr;
    delete dtm;
    dtm = nullptr;
}

HeaderWindow::HeaderWindow(const SConnectionParams &p, const QString &user, double empl, const QString &cont)
{
    create(session(p, user, u"1"_s));
    // Unlike show(), this does not wait until the window is exposed.
    window->show();
    dtm->QryNmPrdef()->Locate(u"COD_EMPL;NRO_CONT"_s, {empl, cont});
}

QString insertClerk(TestDatabase &db, int empr)
{
    const QString user = db.params().user.isEmpty() ? u"ADMIN"_s : db.params().user;
    // The code is stored in upper case, while the caller gets the login back as the connection
    // spells it.
    db.insert(u"GN_USUAR"_s, {{u"COD_USUA"_s, user.toUpper()},
                              {u"NOM_USUA"_s, u"PRUEBA"_s},
                              {u"COD_EMPR"_s, empr},
                              {u"TIP_USUA"_s, u"AD"_s}});
    return user;
}

void insertEmployee(TestDatabase &db, int empr, double empl, bool internalCode)
{
    QVariantMap row{
        {u"COD_EMPR"_s, empr}, {u"COD_EMPL"_s, empl}, {u"NOM_EMPL"_s, u"ANA"_s}, {u"APE_EMPL"_s, u"PEREZ"_s}};
    if (internalCode)
        row.insert(u"COD_INTE"_s, u"E1"_s);
    db.insert(u"BI_EMPLE"_s, row);
}

void insertContract(TestDatabase &db, int empr, double empl, const QString &cont, const QString &acti)
{
    db.insert(u"NM_CONTR"_s, {{u"COD_EMPR"_s, empr},
                              {u"NRO_CONT"_s, cont},
                              {u"COD_EMPL"_s, empl},
                              {u"IND_ACTI"_s, acti},
                              {u"FEC_INGR"_s, day(2020, 1, 1)}});
}

void insertHeader(TestDatabase &db, int empr, double empl, const QString &cont, const QVariant &fecDeja)
{
    db.insert(u"NM_PRDEF"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                              {u"ACT_HORA"_s, day(2025, 1, 2)},
                              {u"ACT_ESTA"_s, u"A"_s},
                              {u"COD_EMPR"_s, empr},
                              {u"COD_EMPL"_s, empl},
                              {u"NRO_CONT"_s, cont},
                              {u"COD_MDEJ"_s, u"RV"_s},
                              {u"FEC_DEJA"_s, fecDeja}});
}

QVariantMap noveltyRow(int empr, double empl, const QString &cont, int conc, int sec)
{
    // Returned and not inserted, so a caller can change columns first. The amounts agree: 4
    // instalments of 1000 make 4000, and 3000 are still owed.
    return {{u"COD_EMPR"_s, empr},
            {u"RMT_NOVE"_s, 3},
            {u"COD_EMPL"_s, empl},
            {u"NRO_CONT"_s, cont},
            {u"COD_CONC"_s, conc},
            {u"SEC_CONC"_s, sec},
            {u"FEC_PAGO"_s, day(2025, 2, 28)},
            {u"FEC_REAL"_s, day(2025, 2, 27)},
            {u"TIP_NOVE"_s, u"F"_s},
            {u"CAN_NOVE"_s, 2.5},
            {u"VAL_CUOT"_s, 1000.0},
            {u"NUM_CUOT"_s, 4},
            {u"VAL_TOTA"_s, 4000.0},
            {u"SAL_NOVE"_s, 3000.0},
            {u"COD_TERC"_s, 900.0},
            {u"ABR_APLI"_s, u"NO"_s},
            {u"SEC_APLI"_s, 12},
            {u"EST_NOVE"_s, u"P"_s},
            {u"ACT_USUA"_s, u"OTRO"_s},
            {u"ACT_HORA"_s, day(2024, 5, 5)},
            {u"ACT_ESTA"_s, u"M"_s}};
}

void answerMessages(QList<Dialogs::Message> &into)
{
    // Keeps a reference to the caller's list, which must live until another answerer is set.
    Dialogs::SetAnswerer([&into](const Dialogs::Message &m) {
        into.append(m);
        return Dialogs::mrOk;
    });
}

void answerMessages(QStringList &texts)
{
    Dialogs::SetAnswerer([&texts](const Dialogs::Message &m) {
        texts.append(m.text);
        return Dialogs::mrOk;
    });
}

}  // namespace WindowFixture
