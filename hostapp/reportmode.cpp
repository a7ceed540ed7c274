#include "reportmode.h"

#include "moduleobject.h"

#include <QFileInfo>
#include <QMetaObject>

// The report object is asked through Qt's meta-object system, the way the
// window's own report buttons reach it, so the report is the module's own in
// every respect.
QString RunReport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &pdfFile, bool &loaded,
                  const ReportRunOptions &options)
{
    const bool plain = !options.perHeader && !options.totals && !options.pdfA;
    const QString file = QFileInfo(pdfFile).absoluteFilePath();
    return WithModuleObject(
        module, args, QStringLiteral("NmPrdefReport"), QStringLiteral("report"), loaded, [&](QObject *report) {
            QString error;
            if (plain
                && !QMetaObject::invokeMethod(report, "ExportPdf", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                              Q_ARG(QString, file)))
                error = QStringLiteral("the module's report cannot be run");
            else if (!plain
                     && !QMetaObject::invokeMethod(
                         report, "ExportPdf", Qt::DirectConnection, Q_RETURN_ARG(QString, error), Q_ARG(QString, file),
                         Q_ARG(bool, options.perHeader), Q_ARG(bool, options.totals), Q_ARG(bool, options.pdfA)))
                error = QStringLiteral("the module's report cannot be run with these options");
            return error;
        });
}
