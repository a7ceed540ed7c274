#include "providers.h"

#include "core/exceptions.h"

#include <iterator>

namespace {

// Lookups answer a handful of rows, read at once; the header list, the
// value lists and the projected novelties (which "Cargar Novedades" fills
// by the thousand) can be long and are streamed.
const Provider kProviders[] = {
    {"DtsPNmPrdef", "NM_PRDEF", true, nullptr},
    {"DtsPGnEmpre", nullptr, false,
     "SELECT NOM_EMPR, NIT_EMPR, BMP_REPO, PAI_EMPR\r\nFROM GN_EMPRE\r\nWHERE COD_EMPR = :P_COD_EMPR"},
    {"DtsPBiEmple", nullptr, false, nullptr},
    {"DtsPNmMdeja", nullptr, false, nullptr},
    {"DtsPNmContr", nullptr, false, nullptr},
    {"DtsPNmPrnov", "NM_PRNOV", true, nullptr},
    {"DtsPNmConce", nullptr, false, nullptr},
    {"DtsPGnTerce", nullptr, false, nullptr},
    {"DtsPNmNoved", nullptr, false, nullptr},
    {"DtsPNmPrpan", "NM_PRPAN", false, nullptr},
    {"DtsPTemporal", nullptr, true, nullptr},
    // the change history of one header and its details, newest first; read
    // only, and only as the server asks for it
    {"DtsPNmPrhis", nullptr, true,
     "SELECT HIS_SECU, HIS_FECH, COD_USUA, HIS_OPER, HIS_TABL, HIS_CLAV, HIS_CAMB\r\nFROM NM_PRHIS\r\n"
     "WHERE COD_EMPR = :PSMCODEMPR AND COD_EMPL = :PFLCODEMPL AND NRO_CONT = :PSTNROCONT\r\n"
     "ORDER BY HIS_SECU DESC"},
};

}  // namespace

const Provider &FindProvider(const QString &name)
{
    const QString wanted = name.trimmed();
    // no two names differ in letter case only: one as written is the one
    for (const Provider &p : kProviders)
        if (wanted == QLatin1String(p.name))
            return p;
    for (const Provider &p : kProviders)
        if (wanted.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return p;
    throw EServerError(QStringLiteral("Unknown provider '%1'").arg(name));
}

QList<DetailTable> DetailTablesOf(const QString &table)
{
    // a header's projected novelties and seniority-bonus periods are
    // selected by its company, employee and contract
    if (table.compare(QLatin1String("NM_PRDEF"), Qt::CaseInsensitive) == 0) {
        const QList<const char *> header = {"COD_EMPR", "COD_EMPL", "NRO_CONT"};
        return {{"NM_PRNOV", header}, {"NM_PRPAN", header}};
    }
    return {};
}
