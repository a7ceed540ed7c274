// Rules of the projected novelties.
#include "DNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"

using namespace Qt::StringLiterals;
using SysUtils::Trim;

void TDtmNmPrdef::QryNmPrnovNewRecord(SClientDataSet *)
{
    if (QryNmPrdef()->State() == dsInsert || QryNmPrdef()->State() == dsEdit)
        throw EDatabaseError(u"Debe Grabar Primero el Registro Cabecera."_s);
    QryNmPrnovCOD_EMPR->SetAsInteger(Empresa());
    QryNmPrnovCOD_EMPL->SetAsFloat(QryNmPrdefCOD_EMPL->AsFloat());
    QryNmPrnovNRO_CONT->SetAsString(QryNmPrdefNRO_CONT->AsString());
    QryNmPrnovRMT_NOVE->SetAsInteger(0);
    SellarAuditoria(QryNmPrnovACT_USUA, QryNmPrnovACT_HORA, QryNmPrnovACT_ESTA, u"A"_s);
    // Without a termination date both dates stay empty, and saving asks the
    // clerk for a payment date instead of storing the zero date.
    QryNmPrnovFEC_PAGO->SetValue(QryNmPrdefFEC_DEJA->Value());
    QryNmPrnovFEC_REAL->SetValue(QryNmPrdefFEC_DEJA->Value());
    QryNmPrnovABR_APLI->SetAsString(u"US"_s);
    QryNmPrnovTIP_NOVE->SetAsString(u"V"_s);
    QryNmPrnovEST_NOVE->SetAsString(u"D"_s);
    QryNmPrnovSEC_CONC->SetAsInteger(0);
    QryNmPrnovSAL_NOVE->SetAsFloat(0);
    QryNmPrnovNUM_CUOT->SetAsInteger(0);
    QryNmPrnovVAL_TOTA->SetAsFloat(0);
}

void TDtmNmPrdef::QryNmPrnovAfterEdit(SClientDataSet *)
{
    SellarAuditoria(QryNmPrnovACT_USUA, QryNmPrnovACT_HORA, QryNmPrnovACT_ESTA, u"M"_s);
}

// Raising here refuses a typed code: the dataset keeps the field's old value.
void TDtmNmPrdef::QryNmPrnovCalcFields(SClientDataSet *)
{
    if (!QryNmPrnovCOD_CONC->IsNull()) {
        ReConsultar(QryNmConce(), {Empresa(), QryNmPrnovCOD_CONC->AsInteger()});
        if (QryNmConce()->IsEmpty())
            throw EDatabaseError(u"Concepto No existe"_s);
        QryNmPrnovDtfNmbConc->SetAsString(QryNmConceNOM_CONC->AsString());
    }
    if (QryNmPrnovCOD_TERC->IsNull())
        return;
    ReConsultar(QryGnTerce(), {Empresa(), QryNmPrnovCOD_TERC->AsFloat()});
    if (QryGnTerce()->IsEmpty())
        throw EDatabaseError(u"Tercero No existe"_s);
    // The field cuts the joined name to its 50 characters.
    QryNmPrnovDtfNmbTerc->SetAsString(Trim(QryGnTerceNOM_TERC->AsString()) + u' '
                                      + Trim(QryGnTerceAPE_TERC->AsString()));
}

void TDtmNmPrdef::QryNmPrnovAfterPost(SClientDataSet *)
{
    SetLblNroRegistros(NroRegistros(QryNmPrnov()));
}

// Re-opened by parameter name for the header current now, so the list shows
// the rows as the server holds them, from the first.
void TDtmNmPrdef::QryNmPrnovAfterApplyUpdates(SClientDataSet *)
{
    QryNmPrnov()->Close();
    QryNmPrnov()->ParamByName(u"PSMCODEMPR"_s)->SetAsSmallInt(Empresa());
    QryNmPrnov()->ParamByName(u"PFLCODEMPL"_s)->SetAsFloat(QryNmPrdefCOD_EMPL->AsFloat());
    QryNmPrnov()->ParamByName(u"PSTNROCONT"_s)->SetAsString(QryNmPrdefNRO_CONT->AsString());
    QryNmPrnov()->Open();
}
