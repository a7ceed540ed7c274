// "Cargar Novedades": the header's current payroll novelties copied into its
// projected novelties, one posted row per source row, all in one transaction.
#include "UNmPrdef.h"

#include "progresocarga.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "ui/dialogs.h"
#include "session/application.h"
#include "db/dtmgnlibre.h"
#include "net/sdcomconnection.h"

#include <QDateTime>

#include <QScopeGuard>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kCaption = u"Proyección Definitiva"_s;

enum class Kind { Integer, Float, Text, DateTime };

// What an empty source value becomes: a code or a date stays empty (a
// novelty without third party keeps none, an empty date never turns into
// 30 December 1899); an amount or a count is 0.
enum class Empty { Stays, Zero };

struct Transfer
{
    SField *TDtmNmPrdef::*target;
    SField *TDtmNmPrdef::*source;
    Kind kind;
    Empty empty;
};

// In the order the target fields are written.
constexpr Transfer kTransfers[] = {
    {&TDtmNmPrdef::QryNmPrnovCOD_EMPR, &TDtmNmPrdef::QryNmNovedCOD_EMPR, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovRMT_NOVE, &TDtmNmPrdef::QryNmNovedRMT_NOVE, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCOD_EMPL, &TDtmNmPrdef::QryNmNovedCOD_EMPL, Kind::Float, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovNRO_CONT, &TDtmNmPrdef::QryNmNovedNRO_CONT, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCOD_CONC, &TDtmNmPrdef::QryNmNovedCOD_CONC, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovSEC_CONC, &TDtmNmPrdef::QryNmNovedSEC_CONC, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovFEC_PAGO, &TDtmNmPrdef::QryNmNovedFEC_PAGO, Kind::DateTime, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovFEC_REAL, &TDtmNmPrdef::QryNmNovedFEC_REAL, Kind::DateTime, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovTIP_NOVE, &TDtmNmPrdef::QryNmNovedTIP_NOVE, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovCAN_NOVE, &TDtmNmPrdef::QryNmNovedCAN_NOVE, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovVAL_CUOT, &TDtmNmPrdef::QryNmNovedVAL_CUOT, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovNUM_CUOT, &TDtmNmPrdef::QryNmNovedNUM_CUOT, Kind::Integer, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovVAL_TOTA, &TDtmNmPrdef::QryNmNovedVAL_TOTA, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovSAL_NOVE, &TDtmNmPrdef::QryNmNovedSAL_NOVE, Kind::Float, Empty::Zero},
    {&TDtmNmPrdef::QryNmPrnovCOD_TERC, &TDtmNmPrdef::QryNmNovedCOD_TERC, Kind::Float, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovABR_APLI, &TDtmNmPrdef::QryNmNovedABR_APLI, Kind::Text, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovSEC_APLI, &TDtmNmPrdef::QryNmNovedSEC_APLI, Kind::Integer, Empty::Stays},
    {&TDtmNmPrdef::QryNmPrnovEST_NOVE, &TDtmNmPrdef::QryNmNovedEST_NOVE, Kind::Text, Empty::Stays},
};

void copy(SField *to, const SField *from, Kind kind, Empty empty)
{
    if (from->IsNull()) {
        if (empty == Empty::Stays)
            to->Clear();
        else if (kind == Kind::Integer)
            to->SetAsInteger(0);
        else
            to->SetAsFloat(0);
        return;
    }
    switch (kind) {
    case Kind::Integer:
        to->SetAsInteger(from->AsInteger());
        break;
    case Kind::Float:
        to->SetAsFloat(from->AsFloat());
        break;
    case Kind::Text:
        to->SetAsString(from->AsString());
        break;
    case Kind::DateTime:
        to->SetAsDateTime(from->AsDateTime());
        break;
    }
}

}  // namespace

void TFrmNmPrdef::BitBtn1Click(QObject *)
{
    TDtmNmPrdef &dtm = *m_dtm;
    SClientDataSet *source = dtm.QryNmNoved();
    SClientDataSet *target = dtm.QryNmPrnov();
    TDtmGnLibre::ReConsultar(source, {Application::Tag(), dtm.QryNmPrdefCOD_EMPL->AsFloat(),
                                      dtm.QryNmPrdefNRO_CONT->AsString()});
    if (source->IsEmpty()) {
        Dialogs::MessageBox(u"El empleado no tiene novedades para cargar."_s, kCaption, Dialogs::Information, this);
        return;
    }

    const int total = source->RecordCount();
    TProgresoCarga progress(this, kCaption, total > kFilasSinProgreso ? total : 0);
    // The load's rows are stored together or not at all: a refusal, a fault
    // or a lost connection leaves no part of it for the next click to take
    // for a finished load. The list reads what is stored once, at the end.
    std::optional<STransaction> load;
    // The list's controls show it as stored once the load ends, not every
    // row on its way: laying the grid out again for each row cost more
    // than the row. The progress box and the counter follow the rows.
    bool quiet = true;
    target->DisableControls();
    const auto showList = [&] {
        if (std::exchange(quiet, false))
            target->EnableControls();
    };
    const auto showListOnLeaving = qScopeGuard(showList);
    QString failure;
    int done = 0;
    try {
        load.emplace(DCOMCnction());
        while (!source->Eof()) {
            target->Append();
            target->WriteRow([&] {
                for (const Transfer &t : kTransfers)
                    copy(dtm.*t.target, dtm.*t.source, t.kind, t.empty);
                dtm.SellarAuditoria(dtm.QryNmPrnovACT_USUA, dtm.QryNmPrnovACT_HORA, dtm.QryNmPrnovACT_ESTA, u"A"_s);
            });
            target->Post();
            source->Next();
            progress.Avanzar(++done);
        }
        const QString count = QString::number(source->RecordCount());
        load->Commit();
        showList();
        progress.Terminar();
        Dialogs::MessageBox(u"Se Cargo "_s + count + u" Novedades Exitosamente."_s, kCaption, Dialogs::Information,
                            this);
        return;
    } catch (const EAbort &) {
        // A silent stop: no box, the pending row goes all the same.
    } catch (const Exception &e) {
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    progress.Terminar();
    if (target->Active())
        target->Cancel();
    if (load) {
        // the list is read again as stored; the load's own failure is the one to tell
        try {
            load->Rollback();
        } catch (const std::exception &) {
        }
        load.reset();
    }
    showList();
    // the counter followed the rows posted; it counts what is stored again
    if (done > 0)
        SetLblNroRegistros(u"Nro. Registros: "_s + QString::number(target->Active() ? target->RecordCount() : 0));
    if (!failure.isNull()) {
        if (IsKeyViolationText(failure))
            failure = u"Las Novedades ya Fueron Cargadas Anteriormente."_s;
        Dialogs::MessageBox(failure, kCaption, Dialogs::Error, this);
    }
}
