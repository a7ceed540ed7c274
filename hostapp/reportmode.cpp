#include "reportmode.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>

// The module exports only its twelve entry points. Its window is a widget of
// this process, though: the report object it carries is found by name and
// asked through Qt's meta-object system, the way the window's own report
// buttons reach it, so the report is the module's own in every respect.
QString RunReport(ModuleEntry &module, ModuleEntry::Arguments &args, const QString &pdfFile, bool &loaded,
                  const ReportRunOptions &options)
{
    const bool plain = !options.perHeader && !options.totals && !options.pdfA;
    const QString file = QFileInfo(pdfFile).absoluteFilePath();
    const quint32 handle = module.load(args);
    loaded = handle != 0;
    if (!loaded) {
        module.close();
        return QStringLiteral("the module did not load the session");
    }
    QString error;
    QWidget *window = QWidget::find(WId(handle));
    QObject *report = window ? window->findChild<QObject *>(QStringLiteral("NmPrdefReport")) : nullptr;
    if (!window)
        error = QStringLiteral("the module's window %1 is not in this process").arg(handle);
    else if (!report)
        error = QStringLiteral("the module's window has no report");
    else if (plain
             && !QMetaObject::invokeMethod(report, "ExportPdf", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                           Q_ARG(QString, file)))
        error = QStringLiteral("the module's report cannot be run");
    else if (!plain
             && !QMetaObject::invokeMethod(report, "ExportPdf", Qt::DirectConnection, Q_RETURN_ARG(QString, error),
                                           Q_ARG(QString, file), Q_ARG(bool, options.perHeader),
                                           Q_ARG(bool, options.totals), Q_ARG(bool, options.pdfA)))
        error = QStringLiteral("the module's report cannot be run with these options");
    module.close();
    return error;
}
