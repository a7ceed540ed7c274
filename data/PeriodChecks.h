#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The values of one seniority-bonus period that its checks read. An empty
// date is a null QDate; an empty day count has no value.
struct PeriodValues
{
    QDate causacionDesde;                     // FEC_CAU1
    QDate causacionHasta;                     // FEC_CAU2
    QDate disfruteDesde;                      // FEC_DIS1
    QDate disfruteHasta;                      // FEC_DIS2
    std::optional<double> diasAcumulados;     // DIA_ACUM
    std::optional<double> diasTomadosTiempo;  // DIA_TOMT
    std::optional<double> diasTomadosDinero;  // DIA_TOMD

    // A stored date-time as the checks read it: null, invalid and the
    // empty date-time all mean no date.
    static QDate DateOf(const QVariant &value);
    static std::optional<double> DaysOf(const QVariant &value);
};

// What a clerk is warned about in the periods of one projection header.
// The checks refuse nothing: each period gets the reasons it looks wrong,
// in a fixed order, and a sound period gets none.
//   - a period lacking either accrual date;
//   - an accrual end before its start;
//   - accrual periods that share at least one day (both ends count);
//   - days taken, in time plus in money, above the days accumulated;
//   - an enjoyment date outside its accrual period.
// A period without sound accrual dates is left out of the checks that
// compare dates, which would only repeat its first warning.
class PeriodChecks
{
public:
    static QList<QStringList> Check(const QList<PeriodValues> &periods);

    // The reason texts, for those who must recognise them.
    static QString SinCausacion();
    static QString CausacionInvertida();
    static QString Cruce(const QDate &desde, const QDate &hasta);
    static QString DiasExcedidos(double tomados, double acumulados);
    static QString DisfruteDesdeFuera();
    static QString DisfruteHastaFuera();
};
