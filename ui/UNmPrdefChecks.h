#pragma once

#include "periodwarningdelegate.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class TFrmNmPrdef;
class TNmPrdefChecksData;
class TZibralDBgrid;

// The window's checks of seniority-bonus periods and contracts, in the menu
// "Herramientas". A child of the window, named "NmPrdefChecks".
//
// The period checks warn and never refuse: switched on, every period of the
// current header that looks wrong shows a mark in its concept-name cell,
// with the reasons as tooltip. They read the rows the window already holds
// and ask the server nothing. Whether they are on is remembered per user;
// they start off, and while off the window is as without them.
//
// The company's list of warnings and the other-contract message are read
// when asked for, through datasets of their own.
class TNmPrdefChecks : public QObject
{
    Q_OBJECT

public:
    explicit TNmPrdefChecks(TFrmNmPrdef *window);
    ~TNmPrdefChecks() override;

    // Puts the period checks as the signed-in user left them; called once
    // the user is known.
    void Restore();

    bool Enabled() const { return m_enabled; }
    // Switches the period checks, and remembers the choice for the user.
    void SetEnabled(bool on);

    // The list of the company's period warnings, or a message that there is none.
    void ShowCompanyWarnings();
    // Whether the current header's employee has active contracts or payroll
    // novelties under another contract number, in a message box.
    void ShowOtherContracts();

    // The remembered choice of a user; off for a user never seen.
    static bool Remembered(const QString &user);
    static void Remember(const QString &user, bool on);

    PeriodWarningDelegate *Delegate() const { return m_delegate; }

private:
    void apply(bool on);
    void refresh();
    TNmPrdefChecksData *data();
    TZibralDBgrid *periodsGrid() const;
    int markColumn() const;

    TFrmNmPrdef *m_window;
    QAction *m_revisar;
    bool m_enabled = false;
    QPointer<PeriodWarningDelegate> m_delegate;
    int m_markColumn = -1;
    QList<QMetaObject::Connection> m_watching;
    TNmPrdefChecksData *m_data = nullptr;
};
