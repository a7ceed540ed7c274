#pragma once

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// Told of the master rows as the report is built; the owner decides what the
// clerk sees. Returning false from progressed() cancels the report.
class IReportProgress
{
public:
    virtual ~IReportProgress() = default;
    virtual void started(int total) = 0;  // -1: unknown
    virtual bool progressed(int done, int total) = 0;
    virtual void finished() = 0;
};

// An application-modal progress box with a cancel button, on the same thread:
// it keeps the events flowing while the report is built. It shows only when
// the report takes longer than a moment.
class QtReportProgress : public IReportProgress
{
public:
    explicit QtReportProgress(QWidget *parent = nullptr, int minimumDurationMs = 500);
    ~QtReportProgress() override;

    void started(int total) override;
    bool progressed(int done, int total) override;
    void finished() override;

private:
    QWidget *m_parent;
    int m_minimumDuration;
    std::unique_ptr<QProgressDialog> m_dialog;
};
