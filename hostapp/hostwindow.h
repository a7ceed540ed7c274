#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

// zhost's main window: the module's window embedded in its central area,
// which hands every new size of that area to the module.
class HostWindow : public QMainWindow
{
    Q_OBJECT

public:
    using Resize = std::function<void(int width, int height)>;
    HostWindow(QWidget *moduleWindow, Resize forward);

    // wanted, shrunk in its proportions to fit within room (a screen's
    // available area; an invalid room leaves it as it is), and no smaller
    // than minimum.
    static QSize FitWithin(const QSize &wanted, const QSize &room, const QSize &minimum);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_area;
    QPointer<QWidget> m_module;
    Resize m_resize;
};
