/*
 * Turns stored field values into dates and day counts, and judges the periods of one header
 * against themselves and each other. DateOf and DaysOf reduce the unusable values to "none", so
 * Check has a single empty case to handle. Check returns one list of reasons per period, in the
 * order given, and holds no state between calls.
 */
#include "PeriodChecks.h"

#include "core/sysutils.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

// Day counts are typed with at most a few decimals; a sum that misses the
// accumulated days by rounding alone is no excess.
constexpr double kDayTolerance = 1e-6;

// Validity is tested first because a null QDate still compares, as earlier than any valid date.
// Equal dates are sound: a period of one day.
bool datedSoundly(const PeriodValues &p)
{
    return p.causacionDesde.isValid() && p.causacionHasta.isValid() && p.causacionDesde <= p.causacionHasta;
}

bool within(const QDate &d, const PeriodValues &p)
{
    return d >= p.causacionDesde && d <= p.causacionHasta;
}

}  // namespace

QDate PeriodValues::DateOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid() || SysUtils::IsZeroDateTime(dt))
        return {};
    return dt.date();
}

// Text that does not convert to a number gives no value, just as null does.
std::optional<double> PeriodValues::DaysOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    bool ok = false;
    const double days = value.toDouble(&ok);
    return ok ? std::optional<double>(days) : std::nullopt;
}

QList<QStringList> PeriodChecks::Check(const QList<PeriodValues> &periods)
{
    QList<QStringList> reasons(periods.size());
    for (qsizetype i = 0; i < periods.size(); ++i) {
        const PeriodValues &p = periods[i];
        QStringList &mine = reasons[i];

        if (!p.causacionDesde.isValid() || !p.causacionHasta.isValid())
            mine.append(SinCausacion());
        else if (p.causacionDesde > p.causacionHasta)
            mine.append(CausacionInvertida());

        if (datedSoundly(p)) {
            // Runs over all the periods, not just the later ones, so an overlap is reported on
            // both, each naming the other's dates.
            for (qsizetype j = 0; j < periods.size(); ++j) {
                const PeriodValues &q = periods[j];
                if (j == i || !datedSoundly(q))
                    continue;
                // Two ranges meet when each starts no later than the other ends: one ending on 31
                // December meets one starting that day, but not one starting on 1 January.
                if (p.causacionDesde <= q.causacionHasta && q.causacionDesde <= p.causacionHasta)
                    mine.append(Cruce(q.causacionDesde, q.causacionHasta));
            }
        }

        // Empty counts are taken as 0, so 5 days in time and 3 in money against no accumulated
        // days warn with 8 over 0. The tolerance lets 0.1 + 0.2 pass against 0.3, which the
        // floating-point sum slightly exceeds.
        const double tomados = p.diasTomadosTiempo.value_or(0) + p.diasTomadosDinero.value_or(0);
        const double acumulados = p.diasAcumulados.value_or(0);
        if (tomados > acumulados + kDayTolerance)
            mine.append(DiasExcedidos(tomados, acumulados));

        // Each enjoyment date is judged alone and an empty one is skipped, so a period can get
        // both reasons, one or neither.
        if (datedSoundly(p)) {
            if (p.disfruteDesde.isValid() && !within(p.disfruteDesde, p))
                mine.append(DisfruteDesdeFuera());
            if (p.disfruteHasta.isValid() && !within(p.disfruteHasta, p))
                mine.append(DisfruteHastaFuera());
        }
    }
    return reasons;
}

QString PeriodChecks::SinCausacion()
{
    return u"Periodo sin fechas de causación"_s;
}

QString PeriodChecks::CausacionInvertida()
{
    return u"La fecha final de causación es anterior a la inicial"_s;
}

QString PeriodChecks::Cruce(const QDate &desde, const QDate &hasta)
{
    return u"La causación se cruza con el periodo del %1 al %2"_s.arg(SysUtils::DateToStr(desde),
                                                                      SysUtils::DateToStr(hasta));
}

QString PeriodChecks::DiasExcedidos(double tomados, double acumulados)
{
    return u"Los días tomados (%1) superan los días acumulados (%2)"_s.arg(SysUtils::FloatToStr(tomados),
                                                                           SysUtils::FloatToStr(acumulados));
}

QString PeriodChecks::DisfruteDesdeFuera()
{
    return u"La fecha inicial de disfrute está fuera del periodo de causación"_s;
}

QString PeriodChecks::DisfruteHastaFuera()
{
    return u"La fecha final de disfrute está fuera del periodo de causación"_s;
}
