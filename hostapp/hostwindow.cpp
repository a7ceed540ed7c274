#include "hostwindow.h"

#include <QEvent>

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
    resize(moduleWindow->size().expandedTo(QSize(640, 480)));
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize && m_module)
        m_resize(m_area->width(), m_area->height());
    return QMainWindow::eventFilter(watched, event);
}
