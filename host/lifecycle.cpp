#include "lifecycle.h"

#include "DLLUFORM.h"
#include "DNmPrdef.h"
#include "UNmPrdef.h"

#include "core/exceptions.h"
#include "core/translations.h"
#include "registerserver.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include <utility>

namespace {

// The module's references. Guarded pointers, so an object destroyed
// behind the module's back is never touched again.
QPointer<TDtmNmPrdef> DtmNmPrdef;
QPointer<TFrmNmPrdef> FrmNmPrdef;
QPointer<TCaptura> Captura;
QPointer<TfrmFormaMaestro> FrmMaestro;

// The clerk's language for the module's texts and Qt's own, for as long as
// the module is loaded.
STranslations &Translations()
{
    static STranslations translations;
    return translations;
}

}  // namespace

namespace Lifecycle {

quint32 Create()
{
    // The module lives inside the host's widget application; it never makes
    // one of its own.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        throw Exception(QStringLiteral("The module needs the host's QApplication; there is none."));
    if (QThread::currentThread() != app->thread())
        throw Exception(QStringLiteral("The module must be loaded on the host's user-interface thread."));

    // The datasets reach their server through the connection the window
    // opens; the server lives in this process.
    RegisterAppServer();
    Translations().Install();

    // A second load without an unload leaves the earlier set alive; the
    // references move on to the new one.
    DtmNmPrdef = new TDtmNmPrdef(app);
    auto *window = new TFrmNmPrdef(DtmNmPrdef);
    FrmNmPrdef = window;
    window->Create();
    Captura = new TCaptura;
    FrmMaestro = window;

    const WId id = window->winId();
    if (WId(quint32(id)) != id)
        throw Exception(QStringLiteral("The window's native id does not fit in 32 bits."));
    return quint32(id);
}

void Destroy()
{
    // Every step runs even when an earlier one failed; the first failure is
    // reported afterwards.
    FirstError failure;
    FrmMaestro = nullptr;
    failure.Run([] { delete std::exchange(Captura, nullptr).data(); });
    QPointer<TFrmNmPrdef> window = std::exchange(FrmNmPrdef, nullptr);
    // Closed first, so its closing handlers still see the data module.
    failure.Run([&window] {
        if (window)
            window->close();
    });
    failure.Run([&window] { delete window.data(); });
    failure.Run([] { delete std::exchange(DtmNmPrdef, nullptr).data(); });
    Translations().Remove();
    failure.Rethrow();
}

TfrmFormaMaestro *MasterWindow()
{
    return FrmMaestro;
}

}  // namespace Lifecycle
