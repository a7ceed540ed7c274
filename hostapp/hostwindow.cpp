#include "hostwindow.h"

#include <QEvent>
#include <QScreen>
#include <QtMath>

#include <algorithm>

HostWindow::HostWindow(QWidget *moduleWindow, Resize forward)
    : m_area(new QWidget(this)), m_module(moduleWindow), m_resize(std::move(forward))
{
    setWindowTitle(moduleWindow->windowTitle());
    setCentralWidget(m_area);
    // The handle has served to find the window; as a child it draws into
    // the host's own native window, which every platform can reparent.
    moduleWindow->setAttribute(Qt::WA_NativeWindow, false);
    // No layout: the module sizes its window itself from what it is told.
    moduleWindow->setParent(m_area);
    moduleWindow->move(0, 0);
    moduleWindow->show();
    m_area->installEventFilter(this);
    // Nothing of the module's window overlaps above its layout's minimum.
    m_area->setMinimumSize(moduleWindow->minimumSizeHint().expandedTo(QSize(1, 1)));
    const QScreen *screen = moduleWindow->screen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize();
    resize(FitWithin(moduleWindow->size().expandedTo(QSize(640, 480)), room, minimumSizeHint()));
}

QSize HostWindow::FitWithin(const QSize &wanted, const QSize &room, const QSize &minimum)
{
    if (!room.isValid() || (wanted.width() <= room.width() && wanted.height() <= room.height()))
        return wanted;
    // Shrunk in proportion to fit, but never below what the window needs.
    const qreal factor = std::min(qreal(room.width()) / wanted.width(), qreal(room.height()) / wanted.height());
    const QSize fitted(qFloor(wanted.width() * factor), qFloor(wanted.height() * factor));
    return fitted.expandedTo(minimum);
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize && m_module)
        m_resize(m_area->width(), m_area->height());
    return QMainWindow::eventFilter(watched, event);
}
