// The dialog service and the UI dispatcher: what a test or a headless run
// gets instead of a message box, and what the standard error box says.
#include "stderrcapture.h"
#include "core/exceptions.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {

// Sends dialog requests and escaping exceptions through the service with no message box on screen,
// then compares what would have been shown. Recorder stands in for the person at the screen: once
// installed it keeps each message and returns its preset answer, so a test triggers a box and then
// reads the list. Tests that install nothing take the headless route, where the text lands on
// stderr and is read back from a capture. The answerer and the dialog handler outlive a test, so
// init() clears both before each test function and each data row.
struct Recorder
{
    QList<Dialogs::Message> seen;
    Dialogs::Result answer = Dialogs::mrOk;
    void install()
    {
        // The lambda holds a pointer to this Recorder, so the Recorder has to stay in place while
        // installed. answer is read at each call and may be changed after install().
        Dialogs::SetAnswerer([this](const Dialogs::Message &m) {
            seen.append(m);
            return answer;
        });
    }
};

}  // namespace

class TstFormsDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // An empty function takes the last test's answerer out; its Recorder is gone by now, and
        // the headless tests need no answerer at all.
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
        // The exception box takes its caption from this name, which one test compares, so it must
        // not depend on the executable's name.
        QCoreApplication::setApplicationName(QStringLiteral("CNmPrdef"));
    }

    void answererSeesTheMessageAndAnswers()
    {
        Recorder r;
        r.answer = Dialogs::mrYes;
        r.install();
        QVERIFY(!Dialogs::Headless());
        const auto result = Dialogs::Show(
            {QStringLiteral("Proyección Definitiva"), QStringLiteral("¿Grabar?"), Dialogs::Question, Dialogs::YesNo});
        QCOMPARE(result, Dialogs::mrYes);
        QCOMPARE(r.seen.size(), 1);
        QCOMPARE(r.seen[0].caption, QStringLiteral("Proyección Definitiva"));
        QCOMPARE(r.seen[0].text, QStringLiteral("¿Grabar?"));
        QCOMPARE(r.seen[0].icon, Dialogs::Question);
        QCOMPARE(r.seen[0].buttons, Dialogs::YesNo);
    }

    void headlessGivesTheDefaultAnswerAndWritesToStderr_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(Dialogs::Ok) << int(Dialogs::mrOk);
        // A question nobody can answer is declined: No for yes/no, Cancel for ok/cancel.
        QTest::newRow("yes/no") << int(Dialogs::YesNo) << int(Dialogs::mrNo);
        QTest::newRow("ok/cancel") << int(Dialogs::OkCancel) << int(Dialogs::mrCancel);
    }
    void headlessGivesTheDefaultAnswerAndWritesToStderr()
    {
        QFETCH(int, buttons);
        QFETCH(int, answer);
        QVERIFY(Dialogs::Headless());  // offscreen, no answerer
        // The capture has to exist before Show() runs, since the text is written during that call.
        StderrCapture err;
        const auto r = Dialogs::Show({QStringLiteral("Caption"), QStringLiteral("Texto del aviso"), Dialogs::Warning,
                                      Dialogs::Buttons(buttons)});
        const QString out = err.text();
        QCOMPARE(int(r), answer);
        QVERIFY2(out.contains(QStringLiteral("Texto del aviso")) && out.contains(QStringLiteral("Caption")),
                 qPrintable(out));
    }

    void exceptionBoxAddsAPeriodAboveDot_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // The last character decides. 'e' (0x65) sorts above '.' (0x2E) and gets a period; '.'
        // itself and a blank (0x20) do not; the '5' below (0x35) does.
        QTest::newRow("letter") << QStringLiteral("Concepto No existe") << QStringLiteral("Concepto No existe.");
        QTest::newRow("dot") << QStringLiteral("Ya cargadas.") << QStringLiteral("Ya cargadas.");
        QTest::newRow("blank") << QStringLiteral("No Tiene Contratos Activos ")
                               << QStringLiteral("No Tiene Contratos Activos ");
        // '!' and ')' sort below '.', so they get nothing either.
        QTest::newRow("bang") << QStringLiteral("Error!") << QStringLiteral("Error!");
        QTest::newRow("paren") << QStringLiteral("[Linea (3)") << QStringLiteral("[Linea (3)");
        QTest::newRow("digit") << QStringLiteral("Registro 5") << QStringLiteral("Registro 5.");
    }
    void exceptionBoxAddsAPeriodAboveDot()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Recorder r;
        r.install();
        Dialogs::ShowException(message);
        QCOMPARE(r.seen.size(), 1);
        QCOMPARE(r.seen[0].text, shown);
        QCOMPARE(r.seen[0].icon, Dialogs::Error);
        QCOMPARE(r.seen[0].buttons, Dialogs::Ok);
        QCOMPARE(r.seen[0].caption, QStringLiteral("CNmPrdef"));
    }

    void dispatcherShowsWhatEscapes_data()
    {
        // kind selects the throw in the test's switch; 4 falls to the default and throws nothing.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");  // empty: no box
        QTest::newRow("module error") << 0 << QStringLiteral("Tercero No existe.");
        QTest::newRow("std exception") << 1 << QStringLiteral("bad thing.");
        QTest::newRow("abort") << 2 << QString();
        // A thrown int carries no text, so a fixed sentence is shown.
        QTest::newRow("anything") << 3 << QStringLiteral("Error inesperado.");
        QTest::newRow("nothing") << 4 << QString();
    }
    void dispatcherShowsWhatEscapes()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        Recorder r;
        r.install();
        // Stays false when the throw cuts the handler short.
        bool after = false;
        const bool ok = SuiteUi::Dispatch(nullptr, [&] {
            switch (kind) {
            case 0:
                throw EDatabaseError(QStringLiteral("Tercero No existe"));
            case 1:
                throw std::runtime_error("bad thing");
            case 2:
                throw EAbort();
            case 3:
                throw 42;
            default:
                break;
            }
            after = true;
        });
        // The result tells whether the handler finished, not whether a box appeared: a silent
        // abort gives false with no box.
        QCOMPARE(ok, kind == 4);
        QCOMPARE(after, kind == 4);
        QCOMPARE(r.seen.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(r.seen[0].text, shown);
    }

    // A signal connected through the dispatcher never lets an exception
    // reach the code that emitted it.
    void connectedHandlerDoesNotThrowThroughEmit()
    {
        Recorder r;
        r.install();
        QWidget context;
        QObject sender;
        int runs = 0;
        SuiteUi::Connect(&sender, &QObject::objectNameChanged, &context, [&](const QString &name) {
            ++runs;
            throw Exception(QStringLiteral("nombre ") + name);
        });
        // The signal runs the handler inside this call, so an exception let through would surface
        // here.
        sender.setObjectName(QStringLiteral("x"));
        QCOMPARE(runs, 1);
        QCOMPARE(r.seen.size(), 1);
        // The handler's text is "nombre x"; 'x' sorts above '.', so the box adds the period.
        QCOMPARE(r.seen[0].text, QStringLiteral("nombre x."));
    }

    void modalDialogsGoToTheHandlerOrAreRejected()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Consulta por ejemplo"));
        {
            StderrCapture err;
            // With no handler set, the dialog is rejected and its title written out, so the test
            // does not wait for a click.
            QCOMPARE(Dialogs::Exec(&dialog), int(QDialog::Rejected));
            QVERIFY(err.text().contains(QStringLiteral("Consulta por ejemplo")));
        }
        QDialog *seen = nullptr;
        // The handler takes the place of the modal loop, and its return value becomes the result
        // of Exec().
        Dialogs::SetDialogHandler([&](QDialog *d) {
            seen = d;
            return int(QDialog::Accepted);
        });
        QCOMPARE(Dialogs::Exec(&dialog), int(QDialog::Accepted));
        QCOMPARE(seen, &dialog);
    }
};

// Widgets and dialogs need a full QApplication, which this macro creates.
QTEST_MAIN(TstFormsDialogs)
#include "tst_forms_dialogs.moc"
