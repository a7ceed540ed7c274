#pragma once

#include "reportdataset.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class SClientDataSet;
class TDtmNmPrdef;

// Where the report's reads of a list go through: a move of the list (which
// computes the row's names and may re-query detail lists) and the entry of
// the master band into a header.
class IReportReadGuard
{
public:
    virtual ~IReportReadGuard() = default;
    virtual void read(SClientDataSet *list, const std::function<void()> &move) = 0;
    virtual void headerEntered() = 0;
};

// Rows held in memory under fixed field names, for the report's own lists.
class SMemoryReportList : public IReportDataset
{
public:
    SMemoryReportList(QString name, QStringList fields) : m_name(std::move(name)), m_fields(std::move(fields)) {}

    QString name() const override { return m_name; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= int(m_rows.size()); }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(const QString &field) const override;
    QString displayText(const QString &field) const override { return value(field).toString(); }

    void clear() { m_rows.clear(); }
    void append(QVariantList row) { m_rows.push_back(std::move(row)); }

private:
    QString m_name;
    QStringList m_fields;
    std::vector<QVariantList> m_rows;
    int m_row = 0;
};

// The closing page's list of what the report met and printed anyway: a header
// without a termination date, a novelty whose concept or third party no
// longer exists, a period whose concept no longer exists. A refusal of the
// lists' rules for a missing code is noted here instead of stopping the
// report; the row prints with its name empty. Any other error goes on.
class TReportExceptions : public IReportReadGuard
{
public:
    explicit TReportExceptions(TDtmNmPrdef *dtm);

    // "frxExcepciones": COD_EMPL, NRO_CONT, NOMBRE, EXCEPCION.
    IReportDataset *List() { return &m_list; }
    // "frxCierre": one row whose RESUMEN says how many were found.
    IReportDataset *Closing() { return &m_closing; }
    int Count() const { return m_list.rowCount(); }
    void Clear() { m_list.clear(); }

    void read(SClientDataSet *list, const std::function<void()> &move) override;
    void headerEntered() override;

private:
    class ClosingRow : public IReportDataset
    {
    public:
        explicit ClosingRow(const TReportExceptions *owner) : m_owner(owner) {}
        QString name() const override;
        void first() override { m_done = false; }
        void next() override { m_done = true; }
        bool eof() const override { return m_done; }
        int rowCount() const override { return 1; }
        QVariant value(const QString &field) const override;
        QString displayText(const QString &field) const override { return value(field).toString(); }

    private:
        const TReportExceptions *m_owner;
        bool m_done = false;
    };

    // The missing codes of the list's current row, noted; false when none
    // is missing, so the error was something else.
    bool noteMissing(SClientDataSet *list);
    bool conceptExists(const QVariant &code);
    bool thirdPartyExists(const QVariant &code);
    void note(const QString &what);

    TDtmNmPrdef *m_dtm;
    SMemoryReportList m_list;
    ClosingRow m_closing;
};

// "frxTotNovedades": the sums of VAL_TOTA and SAL_NOVE over the novelty rows
// the report has read since the list's last first row, that is, of the
// header being printed.
class SNoveltyTotals : public IReportDataset
{
public:
    QString name() const override;
    void first() override {}
    void next() override {}
    bool eof() const override { return false; }
    int rowCount() const override { return 1; }
    QVariant value(const QString &field) const override;
    QString displayText(const QString &field) const override { return value(field).toString(); }

    void Restart();
    void Add(double total, double balance);

private:
    double m_total = 0;
    double m_balance = 0;
    int m_rows = 0;
};
