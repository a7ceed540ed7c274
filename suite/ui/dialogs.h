#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Every dialog the module opens goes through this service, so a test (or a
// host with no one at the screen) can answer it and read what it said.
namespace Dialogs {

enum Icon { NoIcon, Information, Warning, Error, Question };
enum Buttons { Ok, YesNo, OkCancel };
// Modal results, numbered as the toolchain numbers them.
enum Result { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

struct Message
{
    QString caption;
    QString text;
    Icon icon = NoIcon;
    Buttons buttons = Ok;
};

// Answers a message; installed by tests or by headless runs.
using Answerer = std::function<Result(const Message &)>;

// Shows a message box (real QMessageBox unless an answerer is installed).
// With no answerer and no screen to show it on, the text goes to standard
// error and the default answer (Ok, No, Cancel) is returned.
Result Show(const Message &m, QWidget *parent = nullptr);

// Application.MessageBox: caption, text, MB_ICONINFORMATION / MB_ICONERROR.
Result MessageBox(const QString &text, const QString &caption, Icon icon, QWidget *parent = nullptr);

// The standard error box for an exception that escaped a handler: the
// message plus a period when its last character is above '.', the
// application's title as caption, the error icon.
void ShowException(const QString &message, QWidget *parent = nullptr);

void SetAnswerer(Answerer a);
Answerer CurrentAnswerer();
// True when no one can answer: no answerer installed and the platform is
// headless (offscreen/minimal) or there is no QApplication.
bool Headless();

// Runs a modal dialog of the module (criteria, notes, value list) and returns
// its QDialog result. A test installs a handler that fills the dialog in and
// accepts or rejects it; with no handler and no one at the screen the dialog
// is rejected and that is said on standard error.
using DialogHandler = std::function<int(QDialog *)>;
int Exec(QDialog *dialog);
void SetDialogHandler(DialogHandler h);

}  // namespace Dialogs
