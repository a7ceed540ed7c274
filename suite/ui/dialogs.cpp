/*
 * Puts up message boxes and modal dialogs, or answers them when nobody can. Show and Exec try
 * their installed callback first, then the no-screen check, and open a real window last. The two
 * callbacks are separate: an answerer takes messages, a dialog handler takes dialogs, and each
 * stays in force until replaced. MessageBox and ShowException end in Show, so the same path serves
 * them.
 */
#include "dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstdio>

namespace Dialogs {

namespace {

Answerer &answerer()
{
    // Built on first use, so a caller running during static initialization finds a constructed,
    // empty function.
    static Answerer a;
    return a;
}

DialogHandler &dialogHandler()
{
    static DialogHandler h;
    return h;
}

// Picks the answer that declines where there is a choice, so an unattended question about deleting
// comes back as No.
Result defaultAnswer(Buttons b)
{
    switch (b) {
    case YesNo:
        return mrNo;
    case OkCancel:
        return mrCancel;
    case Ok:
        break;
    }
    return mrOk;
}

const char *iconWord(Icon i)
{
    switch (i) {
    case Information:
        return "information";
    case Warning:
        return "warning";
    case Error:
        return "error";
    case Question:
        return "question";
    case NoIcon:
        break;
    }
    return "message";
}

void toStderr(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

bool noScreen()
{
    // Asked first because widgets need a QApplication; a console or GUI-only application counts as
    // having no screen.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QString applicationTitle()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString title = QGuiApplication::applicationDisplayName();
        if (!title.isEmpty())
            return title;
    }
    return QCoreApplication::applicationName();
}

}  // namespace

bool Headless()
{
    return !answerer() && noScreen();
}

Result Show(const Message &m, QWidget *parent)
{
    if (const Answerer &a = answerer())
        return a(m);
    if (noScreen()) {
        const Result r = defaultAnswer(m.buttons);
        // The three texts go in with one arg call, so a %1 inside the caption or text is kept as
        // it stands.
        QString line = QStringLiteral("[%1] %2: %3").arg(QLatin1String(iconWord(m.icon)), m.caption, m.text);
        if (m.buttons != Ok)
            line += r == mrNo ? QStringLiteral(" -> No") : QStringLiteral(" -> Cancel");
        toStderr(line);
        return r;
    }

    QMessageBox box(parent);
    box.setWindowTitle(m.caption);
    // messages carry database values, paths and server errors: shown as written
    box.setTextFormat(Qt::PlainText);
    box.setText(m.text);
    switch (m.icon) {
    case Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Question:
        box.setIcon(QMessageBox::Question);
        break;
    case NoIcon:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (m.buttons) {
    case Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case YesNo: {
        QPushButton *yes = box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        // Closing the box or pressing Esc counts as No. The clicked button is compared because
        // exec has no standard code for buttons added by hand.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? mrYes : mrNo;
    }
    case OkCancel: {
        QPushButton *ok = box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        QPushButton *cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == ok ? mrOk : mrCancel;
    }
    }
    box.exec();
    return mrOk;
}

Result MessageBox(const QString &text, const QString &caption, Icon icon, QWidget *parent)
{
    return Show(Message{caption, text, icon, Ok}, parent);
}

void ShowException(const QString &message, QWidget *parent)
{
    QString text = message;
    // Compares character codes: "Disk full" gains a period, while an ending such as '.', '!' or
    // ')' stays, being no higher than '.'. An empty message stays empty.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    Show(Message{applicationTitle(), text, Error, Ok}, parent);
}

void SetAnswerer(Answerer a)
{
    // An empty function uninstalls the current one and brings the real boxes back.
    answerer() = std::move(a);
}

Answerer CurrentAnswerer()
{
    return answerer();
}

int Exec(QDialog *dialog)
{
    if (const DialogHandler &h = dialogHandler())
        return h(dialog);
    // exec would wait here for a click nobody can make.
    if (noScreen()) {
        toStderr(QStringLiteral("[dialog] %1: no one to answer, closed").arg(dialog->windowTitle()));
        return QDialog::Rejected;
    }
    return dialog->exec();
}

void SetDialogHandler(DialogHandler h)
{
    dialogHandler() = std::move(h);
}

}  // namespace Dialogs
