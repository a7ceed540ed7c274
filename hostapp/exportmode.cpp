#include "exportmode.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>

// As for the report: the module's export object is found by name in its
// window and called through Qt's meta-object system.
QString RunExport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &file, const QString &list,
                  bool &loaded)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    const quint32 handle = module.load(args);
    loaded = handle != 0;
    if (!loaded) {
        module.close();
        return QStringLiteral("the module did not load the session");
    }
    QString error;
    QWidget *window = QWidget::find(WId(handle));
    QObject *exporter = window ? window->findChild<QObject *>(QStringLiteral("NmPrdefExport")) : nullptr;
    if (!window)
        error = QStringLiteral("the module's window %1 is not in this process").arg(handle);
    else if (!exporter)
        error = QStringLiteral("the module's window has no export");
    else if (!QMetaObject::invokeMethod(exporter, "Export", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                        Q_ARG(QString, path), Q_ARG(QString, list)))
        error = QStringLiteral("the module's export cannot be run");
    module.close();
    return error;
}
