#include "progresocarga.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressDialog>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A box that stays until the load ends: Escape and the title bar's close
// would hide it and hand the window back to the clerk mid-load.
class TCajaProgreso : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape)
            return;
        QProgressDialog::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override { e->ignore(); }
};

QString texto(int done, int total)
{
    return u"Cargando novedades: %1 de %2"_s.arg(done).arg(total);
}

}  // namespace

TProgresoCarga::TProgresoCarga(QWidget *parent, const QString &caption, int total)
    : m_total(total), m_step(std::max(1, total / 100))
{
    if (total <= 0)
        return;
    m_dialog = std::make_unique<TCajaProgreso>(parent);
    m_dialog->setObjectName(u"ProgresoCarga"_s);
    m_dialog->setWindowTitle(caption);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    m_dialog->setCancelButton(nullptr);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setRange(0, total);
    m_dialog->setLabelText(texto(0, total));
    m_dialog->setValue(0);
    // Shown at once: the clerk sees the load start, not only once it is under way.
    m_dialog->show();
    m_sinceShown.start();
}

TProgresoCarga::~TProgresoCarga() = default;

void TProgresoCarga::Avanzar(int done)
{
    // A hundred steps show the progress as well as one per row, and a tenth
    // of a second between them as well as a faster pace, without repainting
    // the window for every row: a repaint costs more than many rows.
    if (!m_dialog || (done % m_step != 0 && done != m_total) || m_sinceShown.elapsed() < kPasoMs)
        return;
    m_sinceShown.start();
    m_dialog->setLabelText(texto(done, m_total));
    // On a modal box this also lets the pending events run: the window
    // repaints, the clerk's input is held back by the modality.
    m_dialog->setValue(done);
}

void TProgresoCarga::Terminar()
{
    m_dialog.reset();
}
