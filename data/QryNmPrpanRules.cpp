// Rules of the seniority-bonus periods.
#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"

using namespace Qt::StringLiterals;

// Unlike a novelty, a period may be begun under an unsaved header: it takes
// the header's employee and contract as they stand.
void TDtmNmPrdef::QryNmPrpanNewRecord(SClientDataSet *)
{
    QryNmPrpanCOD_EMPR->SetAsInteger(Empresa());
    QryNmPrpanCOD_EMPL->SetAsFloat(QryNmPrdefCOD_EMPL->AsFloat());
    QryNmPrpanNRO_CONT->SetAsString(QryNmPrdefNRO_CONT->AsString());
    SellarAuditoria(QryNmPrpanACT_USUA, QryNmPrpanACT_HORA, QryNmPrpanACT_ESTA, u"A"_s);
}

void TDtmNmPrdef::QryNmPrpanCalcFields(SClientDataSet *)
{
    if (QryNmPrpanCOD_CONC->IsNull())
        return;
    ReConsultar(QryNmConce(), {Empresa(), QryNmPrpanCOD_CONC->AsInteger()});
    if (QryNmConce()->IsEmpty())
        throw EDatabaseError(u"Concepto No existe"_s);
    QryNmPrpanDtfNmbConce->SetAsString(QryNmConceNOM_CONC->AsString());
}

void TDtmNmPrdef::QryNmPrpanAfterPost(SClientDataSet *)
{
    SetLblRegPA(NroRegistros(QryNmPrpan()));
}
