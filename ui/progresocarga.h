#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// The progress of a long load: an application-modal box on the same
// thread, with no way to cancel or close it, that lets the window repaint
// while the clerk waits. With a total of 0 nothing is shown.
class TProgresoCarga
{
public:
    TProgresoCarga(QWidget *parent, const QString &caption, int total);
    ~TProgresoCarga();

    // Rows done so far; the box follows in steps of a hundredth, at most
    // every kPasoMs: each step repaints the window.
    void Avanzar(int done);
    // Closes the box before the result is shown.
    void Terminar();

private:
    std::unique_ptr<QProgressDialog> m_dialog;
    static constexpr int kPasoMs = 100;
    int m_total;
    int m_step;
    QElapsedTimer m_sinceShown;
};
