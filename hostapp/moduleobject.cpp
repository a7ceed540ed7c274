/*
 * Runs one callback against an object inside the module's window, between a load and a close of
 * the session. Each path ends in module.close(), and failures come back as text.
 */
#include "moduleobject.h"

#include <QWidget>

QString WithModuleObject(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &objectName,
                         const QString &what, bool &loaded, const std::function<QString(QObject *)> &call)
{
    const quint32 handle = module.load(args);
    loaded = handle != 0;
    if (!loaded) {
        module.close();
        return QStringLiteral("the module did not load the session");
    }
    QString error;
    QWidget *window = QWidget::find(WId(handle));
    QObject *object = window ? window->findChild<QObject *>(objectName) : nullptr;
    if (!window)
        error = QStringLiteral("the module's window %1 is not in this process").arg(handle);
    else if (!object)
        error = QStringLiteral("the module's window has no %1").arg(what);
    else
        error = call(object);
    // Only after call has returned: the object and its window belong to the session being
    // unloaded.
    module.close();
    return error;
}
