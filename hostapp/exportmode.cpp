/*
 * Has the module write its export by giving WithModuleObject a callback that calls the exporter by
 * method name.
 */
#include "exportmode.h"

#include "moduleobject.h"

#include <QFileInfo>
#include <QMetaObject>

// As for the report: the module's export object is called through Qt's
// meta-object system.
QString RunExport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &file, const QString &list,
                  bool &loaded)
{
    // Made absolute before the module runs, so a relative name is resolved against the directory
    // current at this point.
    const QString path = QFileInfo(file).absoluteFilePath();
    return WithModuleObject(
        module, args, QStringLiteral("NmPrdefExport"), QStringLiteral("export"), loaded, [&](QObject *exporter) {
            QString error;
            // The direct call finishes before invokeMethod returns, so error already holds the
            // exporter's answer.
            if (!QMetaObject::invokeMethod(exporter, "Export", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                           Q_ARG(QString, path), Q_ARG(QString, list)))
                error = QStringLiteral("the module's export cannot be run");
            return error;
        });
}
