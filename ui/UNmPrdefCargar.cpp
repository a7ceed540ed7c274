// "Cargar Novedades": the header's current payroll novelties copied into its
// projected novelties, one posted row per source row, all in one transaction.
// The load preview loads its new rows through the same steps.
#include "UNmPrdef.h"

#include "novedadescarga.h"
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

}  // namespace

void TFrmNmPrdef::BitBtn1Click(QObject *)
{
    TDtmNmPrdef &dtm = *m_dtm;
    SClientDataSet *source = dtm.QryNmNoved();
    TDtmGnLibre::ReConsultar(
        source, {Application::Tag(), dtm.QryNmPrdefCOD_EMPL->AsFloat(), dtm.QryNmPrdefNRO_CONT->AsString()});
    if (source->IsEmpty()) {
        Dialogs::MessageBox(u"El empleado no tiene novedades para cargar."_s, kCaption, Dialogs::Information, this);
        return;
    }
    cargarNovedades(source->RecordCount(), [] { return true; });
}

void TFrmNmPrdef::cargarNovedades(int total, const std::function<bool()> &take)
{
    TDtmNmPrdef &dtm = *m_dtm;
    SClientDataSet *source = dtm.QryNmNoved();
    SClientDataSet *target = dtm.QryNmPrnov();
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
        for (; !source->Eof(); source->Next()) {
            if (!take())
                continue;
            target->Append();
            target->WriteRow([&] {
                NovedadesCarga::Copiar(dtm);
                dtm.SellarAuditoria(dtm.QryNmPrnovACT_USUA, dtm.QryNmPrnovACT_HORA, dtm.QryNmPrnovACT_ESTA, u"A"_s);
            });
            target->Post();
            progress.Avanzar(++done);
        }
        const QString count = QString::number(done);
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
