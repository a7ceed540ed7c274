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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_area;
    QPointer<QWidget> m_module;
    Resize m_resize;
};
