// Rules of the projection headers.
#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"

using namespace Qt::StringLiterals;
using SysUtils::Trim;

void TDtmNmPrdef::QryNmPrdefNewRecord(SClientDataSet *)
{
    QryNmPrdefCOD_EMPR->SetAsInteger(Empresa());
    SellarAuditoria(QryNmPrdefACT_USUA, QryNmPrdefACT_HORA, QryNmPrdefACT_ESTA, u"A"_s);
}

void TDtmNmPrdef::QryNmPrdefAfterEdit(SClientDataSet *)
{
    SellarAuditoria(QryNmPrdefACT_USUA, QryNmPrdefACT_HORA, QryNmPrdefACT_ESTA, u"M"_s);
}

// A header never pairs one employee with another's contract: a contract
// already typed is kept only when it is an active one of the new employee.
void TDtmNmPrdef::QryNmPrdefCOD_EMPLValidate(SField *)
{
    if (QryNmPrdefCOD_EMPL->IsNull())
        return;
    ReConsultar(QryNmContr(), {Empresa(), QryNmPrdefCOD_EMPL->AsFloat()});
    const QString contract = QryNmPrdefNRO_CONT->AsString();
    if (!Trim(contract).isEmpty() && QryNmContr()->Locate(u"NRO_CONT"_s, {contract}))
        return;
    if (QryNmContr()->IsEmpty())
        throw EDatabaseError(u"Esta Identificación, No Tiene Contratos Activos "_s);
    QryNmContr()->First();
    QryNmPrdefNRO_CONT->SetAsString(QryNmContrNRO_CONT->AsString());
}

void TDtmNmPrdef::QryNmPrdefCalcFields(SClientDataSet *)
{
    ReConsultar(QryBiEmple(), {Empresa(), QryNmPrdefCOD_EMPL->AsFloat()});
    if (QryBiEmple()->IsEmpty()) {
        QryNmPrdefDtfNmbEmpleado->SetAsString(QString());
        QryNmPrdefDtfApeEmpleado->SetAsString(QString());
        QryNmPrdefDtfCodInte->SetAsString(QString());
    } else {
        QryNmPrdefDtfNmbEmpleado->SetAsString(Trim(QryBiEmpleNOM_EMPL->AsString()));
        QryNmPrdefDtfApeEmpleado->SetAsString(Trim(QryBiEmpleAPE_EMPL->AsString()));
        QryNmPrdefDtfCodInte->SetAsString(QryBiEmpleCOD_INTE->AsString());
    }

    ReConsultar(QryNmMdeja(), {Empresa(), QryNmPrdefCOD_MDEJ->AsString()});
    if (QryNmMdeja()->IsEmpty())
        QryNmPrdefDtfNomDeja->SetAsString(QString());
    else
        QryNmPrdefDtfNomDeja->SetAsString(QryNmMdejaNOM_MDEJ->AsString());
}

// The periods are re-queried and both counters set even when the novelties
// fail, so neither tab goes on showing the previous header's rows.
void TDtmNmPrdef::QryNmPrdefAfterScroll(SClientDataSet *)
{
    FirstError failure;
    failure.Run([this] { ReConsultar(QryNmPrnov(), DetailKey()); });
    failure.Run([this] { ReConsultar(QryNmPrpan(), DetailKey()); });
    SetLblNroRegistros(NroRegistros(QryNmPrnov()));
    SetLblRegPA(NroRegistros(QryNmPrpan()));
    failure.Rethrow();
}
