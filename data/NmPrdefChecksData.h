#pragma once

#include "PeriodChecks.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class SClientDataSet;
class SDCOMConnection;
class SField;

// One warning of the company's list: the header, the period and the reason.
struct PeriodWarning
{
    double codEmpl = 0;
    QString nroCont;
    int secEmpl = 0;
    int perDisf = 0;
    QDate causacionDesde;
    QDate causacionHasta;
    QString reason;
};

// An employee's rows under contract numbers other than a header's.
struct OtherContracts
{
    QStringList activeContracts;                     // in contract order
    QList<QPair<QString, int>> noveltiesByContract;  // contract, novelties; in contract order
    int novelties() const;
    bool isEmpty() const { return activeContracts.isEmpty() && noveltiesByContract.isEmpty(); }
};

// What the checks read beyond the window's own lists, through datasets of
// their own so that the data module's lists keep their rows and their
// current row. Nothing is read until asked for.
class TNmPrdefChecksData : public QObject
{
    Q_OBJECT

public:
    explicit TNmPrdefChecksData(QObject *owner);
    ~TNmPrdefChecksData() override;

    void SetRemoteServer(SDCOMConnection *connection);

    // Every warning of the company's periods, header by header in the order
    // of employee and contract, each header's periods by accrual date.
    QList<PeriodWarning> CompanyWarnings(qint32 company);
    // The employee's active contracts and current payroll novelties under
    // another contract number than the one given (blanks at the ends do
    // not tell contracts apart).
    OtherContracts OtherContractsOf(qint32 company, double employee, const QString &contract);

    // The periods of a list laid out as the seniority-bonus periods, row by
    // row as the list holds them (a row being edited with its typed values).
    static QList<PeriodValues> PeriodsOf(SClientDataSet *periods);

private:
    SClientDataSet *m_periodos;
    SClientDataSet *m_contratos;
    SClientDataSet *m_novedades;
};
