/*
 * Lets the clerk pick a day from a pop-up calendar and hands it on as a date, a text and a field
 * value. The dialog stores the pick before it accepts, so the button can read it once the dialog
 * has closed. One click runs the whole round in run(): starting day from the bound field, dialog
 * below the button, result kept, field written, signal sent.
 */
#include "tzsfecha.h"

#include "core/sysutils.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"

#include <QCalendarWidget>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TCalendarioFecha::TCalendarioFecha(const QDate &inicial, QWidget *parent)
    : QDialog(parent), m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("CalendarioZsFecha"));
    setWindowTitle(QStringLiteral("Fecha"));
    m_calendar->setObjectName(QStringLiteral("Calendario"));
    m_calendar->setGridVisible(true);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
    m_calendar->setSelectedDate(inicial.isValid() ? inicial : QDate::currentDate());
    auto *today = new QPushButton(QStringLiteral("Hoy"), this);
    today->setObjectName(QStringLiteral("BtnHoy"));
    // With auto-default on, Enter in the dialog could press this button and pick today instead of
    // the selected day.
    today->setAutoDefault(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_calendar);
    layout->addWidget(today, 0, Qt::AlignRight);
    connect(today, &QPushButton::clicked, this, [this] {
        m_picked = QDate::currentDate();
        accept();
    });
    // Enter or a double click on a day
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate date) {
        m_picked = date;
        accept();
    });
    m_calendar->setFocus();
}

TZsFecha::TZsFecha(QWidget *parent) : QToolButton(parent), m_link(new TWidgetDataLink(this))
{
    setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Fecha"));
    setAccessibleName(QStringLiteral("Calendario"));
    connect(this, &QToolButton::clicked, this, [this] { SuiteUi::Dispatch(this, [this] { run(); }); });
}

TZsFecha::~TZsFecha() = default;

void TZsFecha::run()
{
    SField *f = Field();
    const SClientDataSet *ds = f ? f->DataSet() : nullptr;
    const bool active = ds && ds->Active();
    QDate start;
    // In the other cases start stays null, and the calendar then opens on the current day.
    if (active && !f->IsNull() && f->DataType() == ftDateTime)
        start = f->AsDateTime().date();

    TCalendarioFecha calendario(start, this);
    calendario.move(mapToGlobal(QPoint(0, height())));
    const bool picked = Dialogs::Exec(&calendario) == QDialog::Accepted && calendario.Fecha().isValid();
    // Both members are set on every close, so a pick from an earlier click does not survive a
    // cancelled one.
    m_date = picked ? calendario.Fecha() : QDate();
    m_text = picked ? SysUtils::DateToStr(m_date) : SinFecha();
    if (picked && f && active && (ds->State() == dsEdit || ds->State() == dsInsert))
        f->SetAsDateTime(QDateTime(m_date, QTime(0, 0)));
    // Sent last, so a handler already finds the field and both members up to date.
    emit Click();
}
