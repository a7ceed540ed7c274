#pragma once

// What the window tests share: the session stored as the load call stores
// it, the module's data module and window made from it, the employee,
// contract and header rows a window test starts from, and message boxes
// answered and kept for the test to read.
#include "UNmPrdef.h"
#include "session.h"

#include "ui/dialogs.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

class TDtmNmPrdef;
class TestDatabase;
struct SConnectionParams;

namespace WindowFixture {

QDateTime day(int y, int m, int d);

// The load call's arguments for the user on the database given; an empty
// connection password is replaced by emptyPassword (SQLite checks none, nor
// does a PostgreSQL server that trusts the test login).
LoadArguments session(const SConnectionParams &p, const QString &user, const QString &company,
                      const QString &emptyPassword = {}, const QString &filter = {});

// The module's data module and window, made as the load call makes them and
// deleted with this object.
class ModuleWindow
{
public:
    ModuleWindow() = default;
    ~ModuleWindow() { close(); }
    ModuleWindow(const ModuleWindow &) = delete;
    ModuleWindow &operator=(const ModuleWindow &) = delete;

    // Fresh session globals, the session stored and the window created;
    // raises what the start-up raises.
    void create(const LoadArguments &args);
    // Shows the window; false when it was never exposed.
    bool show();
    void close();

    // The window's object of that component name, null (with a warning) when
    // it has none.
    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        T *found = window ? window->findChild<T *>(name) : nullptr;
        if (!found)
            qWarning("no child %s", qPrintable(name));
        return found;
    }

    TDtmNmPrdef *dtm = nullptr;
    TFrmNmPrdef *window = nullptr;
};

// The module of company 1 shown on the header given, as a clerk opens it.
class HeaderWindow : public ModuleWindow
{
public:
    HeaderWindow(const SConnectionParams &p, const QString &user, double empl, const QString &cont);
};

// The clerk the window tests log in as: the test login where the database
// has one, else ADMIN, stored as an administrator of company empr.
QString insertClerk(TestDatabase &db, int empr);

// Fixture rows: an employee named ANA PEREZ (internal code E1 unless told
// otherwise), a contract of the employee since 2020-01-01, and the
// contract's projection header as ADMIN stored it (reason RV).
void insertEmployee(TestDatabase &db, int empr, double empl, bool internalCode = true);
void insertContract(TestDatabase &db, int empr, double empl, const QString &cont,
                    const QString &acti = QStringLiteral("A"));
void insertHeader(TestDatabase &db, int empr, double empl, const QString &cont,
                  const QVariant &fecDeja = day(2025, 3, 31));
// A novelty's columns as the employee's list and the projection share them:
// concept conc, sequence sec, a paid and a real date, four instalments of
// 1,000.00 with 3,000.00 owed to third party 900, as OTRO last changed it.
QVariantMap noveltyRow(int empr, double empl, const QString &cont, int conc, int sec);

// Every message box answered with Ok and kept, whole or as its text, until
// the answerer is set again.
void answerMessages(QList<Dialogs::Message> &into);
void answerMessages(QStringList &texts);

}  // namespace WindowFixture
