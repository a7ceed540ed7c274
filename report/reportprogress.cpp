/*
 * Shows the build's progress in a modal box that lives from started() to finished(); each
 * progressed() call updates it and reports whether the clerk cancelled.
 */
#include "reportprogress.h"

#include <QProgressDialog>

using namespace Qt::StringLiterals;

QtReportProgress::QtReportProgress(QWidget *parent, int minimumDurationMs)
    : m_parent(parent), m_minimumDuration(minimumDurationMs)
{}

QtReportProgress::~QtReportProgress() = default;

void QtReportProgress::started(int total)
{
    m_dialog = std::make_unique<QProgressDialog>(m_parent);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setWindowTitle(u"Reporte"_s);
    m_dialog->setLabelText(u"Preparando el reporte..."_s);
    m_dialog->setCancelButtonText(u"Cancelar"_s);
    m_dialog->setMinimumDuration(m_minimumDuration);
    // Otherwise reaching the last row would reset and hide the box before finished().
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // A range of 0 to 0 shows a busy bar when the total is unknown.
    m_dialog->setRange(0, total < 0 ? 0 : total);
    m_dialog->setValue(0);
}

bool QtReportProgress::progressed(int done, int total)
{
    if (!m_dialog)
        return true;
    if (total >= 0)
        m_dialog->setLabelText(u"Preparando el reporte: %1 de %2"_s.arg(done).arg(total));
    // setValue on a modal box runs the pending events, the cancel click too.
    m_dialog->setValue(total < 0 ? 0 : done);
    return !m_dialog->wasCanceled();
}

void QtReportProgress::finished()
{
    m_dialog.reset();
}
