#pragma once

#include <QString>

class QPrinter;
class QWidget;

// Every dialog the preview opens goes through here, so that the owner can
// route them through its own dialog service and tests can answer them.
class IReportDialogs
{
public:
    virtual ~IReportDialogs() = default;

    // Empty when the user cancels.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &suggestion,
                                 const QString &filter) = 0;
    // True to go on; the dialogs change the printer in place.
    virtual bool printDialog(QWidget *parent, QPrinter &printer) = 0;
    virtual bool pageSetupDialog(QWidget *parent, QPrinter &printer) = 0;
    virtual bool findText(QWidget *parent, QString &text) = 0;
    virtual void information(QWidget *parent, const QString &message) = 0;
    virtual void error(QWidget *parent, const QString &message) = 0;
};

// The real Qt dialogs.
class QtReportDialogs : public IReportDialogs
{
public:
    QString openFileName(QWidget *parent, const QString &caption, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &suggestion,
                         const QString &filter) override;
    bool printDialog(QWidget *parent, QPrinter &printer) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;
    bool findText(QWidget *parent, QString &text) override;
    void information(QWidget *parent, const QString &message) override;
    void error(QWidget *parent, const QString &message) override;

    static QtReportDialogs &instance();
};
