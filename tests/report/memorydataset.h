#pragma once

#include "reportdataset.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <functional>

// Rows held in memory. Display text follows the suite's plain conversions;
// an unknown field raises, as a real dataset does.
class MemoryDataset : public IReportDataset
{
public:
    MemoryDataset(QString name, QStringList fields) : m_name(std::move(name)), m_fields(std::move(fields)) {}

    void setRows(QList<QVariantList> rows)
    {
        m_rows = std::move(rows);
        m_row = 0;
    }
    void addRow(QVariantList row) { m_rows << std::move(row); }
    int currentRow() const { return m_row; }

    // Runs from masterRowEntered(), as the owner's after-scroll rule does.
    std::function<void(MemoryDataset &)> onMasterRow;
    bool reportRowCount = true;

    QString name() const override { return m_name; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= m_rows.size(); }
    int rowCount() const override { return reportRowCount ? int(m_rows.size()) : -1; }
    QVariant value(const QString &field) const override;
    QString displayText(const QString &field) const override;
    void masterRowEntered() override
    {
        if (onMasterRow)
            onMasterRow(*this);
    }

private:
    QString m_name;
    QStringList m_fields;
    QList<QVariantList> m_rows;
    int m_row = 0;
};
