/*
 * Answers the preview's dialog requests with modal Qt dialogs. File names come back as strings,
 * printer settings are changed on the caller's printer, and both kinds of message share one
 * plain-text box. Each call blocks until the user closes the dialog, and nothing is remembered
 * between calls, so one shared instance can serve every caller.
 */
#include "reportdialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

using namespace Qt::StringLiterals;

QString QtReportDialogs::openFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString QtReportDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &suggestion,
                                      const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, suggestion, filter);
}

bool QtReportDialogs::printDialog(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtReportDialogs::pageSetupDialog(QWidget *parent, QPrinter &printer)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

// The incoming text is offered as the starting answer. It is overwritten when a non-empty answer
// is accepted; Cancel or an empty field returns false and leaves the earlier text as it was.
bool QtReportDialogs::findText(QWidget *parent, QString &text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, u"Buscar"_s, u"Texto a buscar:"_s, QLineEdit::Normal, text,
                                                 &ok);
    if (ok && !answer.isEmpty())
        text = answer;
    return ok && !answer.isEmpty();
}

namespace {

// The message may name a file or repeat an error from the system: shown as
// written, never read as markup.
void plainMessage(QWidget *parent, QMessageBox::Icon icon, const QString &message)
{
    QMessageBox box(icon, parent ? parent->windowTitle() : QString(), QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.exec();
}

}  // namespace

void QtReportDialogs::information(QWidget *parent, const QString &message)
{
    plainMessage(parent, QMessageBox::Information, message);
}

void QtReportDialogs::error(QWidget *parent, const QString &message)
{
    plainMessage(parent, QMessageBox::Critical, message);
}

// Built on first use and kept until the program ends; callers borrow it and must not delete it.
QtReportDialogs &QtReportDialogs::instance()
{
    static QtReportDialogs dialogs;
    return dialogs;
}
