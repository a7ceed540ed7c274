/*
 * Queries a company's periods and an employee's contracts and novelties through three datasets of
 * its own, and hands the results back as plain lists. CompanyWarnings copies the periods with
 * PeriodsOf, cuts them into runs that share employee and contract, and has PeriodChecks judge one
 * run at a time. OtherContractsOf makes two queries for one employee and keeps what lies under a
 * different contract number. Both go through ReConsultar and close the dataset once its rows are
 * copied, so the lists returned do not depend on it staying open.
 */
#include "NmPrdefChecksData.h"

#include "core/sysutils.h"
#include "db/dtmgnlibre.h"
#include "db/sclientdataset.h"
#include "db/sfield.h"

#include <QMap>

using namespace Qt::StringLiterals;
using SysUtils::Trim;

namespace {

// Each field object is named after its dataset plus the column, as in QryPeriodosEmpresaCOD_EMPL,
// which keeps NRO_CONT distinct across the three lists. ReConsultar is given bare values, so
// params must be declared in the order the callers pass them: company, then employee.
SClientDataSet *readOnlyList(const QString &name, const QString &provider, const QStringList &sql,
                             const QList<QPair<QString, TFieldType>> &params,
                             const QList<QPair<QString, TFieldType>> &fields, QObject *owner)
{
    auto *ds = new SClientDataSet(name, owner);
    ds->SetProviderName(provider);
    ds->SetCompany(0);
    ds->SetSQL(sql);
    for (const auto &[param, type] : params)
        ds->Params()->Add(param, type);
    for (const auto &[field, type] : fields)
        ds->AddField(name + field, SFieldDef{field, type, type == ftFixedChar ? 12 : 0}, ds);
    return ds;
}

QVariant value(SClientDataSet *ds, int row, const QString &field)
{
    return ds->RowValue(row, ds->FieldByName(field));
}

}  // namespace

int OtherContracts::novelties() const
{
    int total = 0;
    for (const auto &entry : noveltiesByContract)
        total += entry.second;
    return total;
}

TNmPrdefChecksData::TNmPrdefChecksData(QObject *owner) : QObject(owner)
{
    setObjectName(u"NmPrdefChecksData"_s);
    // CompanyWarnings depends on this ORDER BY: with employee and contract first, one header's
    // periods are adjacent. Sorting by anything else ahead of them would split a header into
    // several runs and miss overlaps between them.
    m_periodos = readOnlyList(u"QryPeriodosEmpresa"_s, u"DtsPNmPrpan"_s,
                              {u"SELECT COD_EMPL, NRO_CONT, SEC_EMPL, PER_DISF, DIA_ACUM, DIA_TOMT, DIA_TOMD,"_s,
                               u"FEC_CAU1, FEC_CAU2, FEC_DIS1, FEC_DIS2"_s, u"FROM NM_PRPAN"_s,
                               u"WHERE COD_EMPR= :PSMCODEMPR"_s,
                               u"ORDER BY COD_EMPL, NRO_CONT, FEC_CAU1, FEC_CAU2, SEC_EMPL, PER_DISF"_s},
                              {{u"PSMCODEMPR"_s, ftSmallint}},
                              {{u"COD_EMPL"_s, ftFloat},
                               {u"NRO_CONT"_s, ftFixedChar},
                               {u"SEC_EMPL"_s, ftSmallint},
                               {u"PER_DISF"_s, ftSmallint},
                               {u"DIA_ACUM"_s, ftFloat},
                               {u"DIA_TOMT"_s, ftFloat},
                               {u"DIA_TOMD"_s, ftFloat},
                               {u"FEC_CAU1"_s, ftDateTime},
                               {u"FEC_CAU2"_s, ftDateTime},
                               {u"FEC_DIS1"_s, ftDateTime},
                               {u"FEC_DIS2"_s, ftDateTime}},
                              this);
    // In SQL a null IND_ACTI makes the <> test unknown, so such a contract is not listed either.
    m_contratos = readOnlyList(u"QryContratosEmpleado"_s, u"DtsPNmContr"_s,
                               {u"SELECT NRO_CONT"_s, u"FROM NM_CONTR"_s, u"WHERE COD_EMPR= :PSMCOD_EMPR"_s,
                                u"AND COD_EMPL= :PFLCOD_EMPL"_s, u"AND IND_ACTI <> 'I'"_s, u"ORDER BY NRO_CONT"_s},
                               {{u"PSMCOD_EMPR"_s, ftSmallint}, {u"PFLCOD_EMPL"_s, ftFloat}},
                               {{u"NRO_CONT"_s, ftFixedChar}}, this);
    // Gives one row per novelty, unsorted; OtherContractsOf does both the counting and the
    // ordering.
    m_novedades = readOnlyList(
        u"QryNovedadesEmpleado"_s, u"DtsPNmNoved"_s,
        {u"SELECT NRO_CONT"_s, u"FROM NM_NOVED"_s, u"WHERE COD_EMPR= :PSMCODEMPR"_s, u"AND COD_EMPL= :PFLCODEMPL"_s},
        {{u"PSMCODEMPR"_s, ftSmallint}, {u"PFLCODEMPL"_s, ftFloat}}, {{u"NRO_CONT"_s, ftFixedChar}}, this);
}

TNmPrdefChecksData::~TNmPrdefChecksData() = default;

void TNmPrdefChecksData::SetRemoteServer(SDCOMConnection *connection)
{
    for (SClientDataSet *ds : {m_periodos, m_contratos, m_novedades})
        ds->SetRemoteServer(connection);
}

// Entry i of the result is row i of the list, which CompanyWarnings relies on to match values with
// rows. A list that is not open gives an empty result.
QList<PeriodValues> TNmPrdefChecksData::PeriodsOf(SClientDataSet *periods)
{
    QList<PeriodValues> values;
    if (!periods->Active())
        return values;
    const int rows = periods->FetchedCount();
    values.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        // The values fill PeriodValues by position, in the order its members are declared; two
        // dates swapped here would still compile.
        values.append({PeriodValues::DateOf(value(periods, row, u"FEC_CAU1"_s)),
                       PeriodValues::DateOf(value(periods, row, u"FEC_CAU2"_s)),
                       PeriodValues::DateOf(value(periods, row, u"FEC_DIS1"_s)),
                       PeriodValues::DateOf(value(periods, row, u"FEC_DIS2"_s)),
                       PeriodValues::DaysOf(value(periods, row, u"DIA_ACUM"_s)),
                       PeriodValues::DaysOf(value(periods, row, u"DIA_TOMT"_s)),
                       PeriodValues::DaysOf(value(periods, row, u"DIA_TOMD"_s))});
    }
    return values;
}

QList<PeriodWarning> TNmPrdefChecksData::CompanyWarnings(qint32 company)
{
    TDtmGnLibre::ReConsultar(m_periodos, {company});
    const int rows = m_periodos->RecordCount();
    const QList<PeriodValues> values = PeriodsOf(m_periodos);

    QList<PeriodWarning> warnings;
    int first = 0;
    while (first < rows) {
        // one header's periods lie together: the list is ordered by its key
        const double empl = value(m_periodos, first, u"COD_EMPL"_s).toDouble();
        const QString cont = Trim(value(m_periodos, first, u"NRO_CONT"_s).toString());
        // Starting one past first gives each run at least one row, so the outer loop moves on.
        // With rows A, A, B the runs are 0 to 1 and then 2 alone.
        int end = first + 1;
        while (end < rows && value(m_periodos, end, u"COD_EMPL"_s).toDouble() == empl
               && Trim(value(m_periodos, end, u"NRO_CONT"_s).toString()) == cont)
            ++end;
        // Only this header's periods are passed, so those of different headers are never compared.
        // The result counts from 0 within the run, hence row - first: in a run starting at row 2,
        // row 3 reads reasons[1].
        const QList<QStringList> reasons = PeriodChecks::Check(values.mid(first, end - first));
        for (int row = first; row < end; ++row) {
            for (const QString &reason : reasons[row - first])
                warnings.append({empl, cont, value(m_periodos, row, u"SEC_EMPL"_s).toInt(),
                                 value(m_periodos, row, u"PER_DISF"_s).toInt(), values[row].causacionDesde,
                                 values[row].causacionHasta, reason});
        }
        first = end;
    }
    m_periodos->Close();
    return warnings;
}

OtherContracts TNmPrdefChecksData::OtherContractsOf(qint32 company, double employee, const QString &contract)
{
    // Both sides of the comparison are trimmed, so a contract padded with blanks still counts as
    // the header's own.
    const QString own = Trim(contract);
    OtherContracts found;

    TDtmGnLibre::ReConsultar(m_contratos, {company, employee});
    for (int row = 0, rows = m_contratos->RecordCount(); row < rows; ++row) {
        const QString cont = Trim(value(m_contratos, row, u"NRO_CONT"_s).toString());
        if (cont != own && !found.activeContracts.contains(cont))
            found.activeContracts.append(cont);
    }
    m_contratos->Close();

    TDtmGnLibre::ReConsultar(m_novedades, {company, employee});
    // The map starts a new contract at 0 and keeps its keys sorted as text, so "10" comes before
    // "9". With own contract "1", rows "2", "3", "2" give 2 for "2" and 1 for "3".
    QMap<QString, int> counts;
    for (int row = 0, rows = m_novedades->RecordCount(); row < rows; ++row) {
        const QString cont = Trim(value(m_novedades, row, u"NRO_CONT"_s).toString());
        if (cont != own)
            ++counts[cont];
    }
    m_novedades->Close();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        found.noveltiesByContract.append({it.key(), it.value()});
    return found;
}
