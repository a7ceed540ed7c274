// "Vista previa de carga": what "Cargar Novedades" would copy, marked against
// what the projection holds, and the new rows loaded on the clerk's word.
#include "UNmPrdef.h"

#include "novedadescarga.h"
#include "vistacarga.h"

#include "core/exceptions.h"
#include "db/dtmgnlibre.h"
#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "session/application.h"
#include "ui/dialogs.h"

using namespace Qt::StringLiterals;

void TFrmNmPrdef::BtnVistaCargaClick(QObject *)
{
    const QString caption = u"Proyección Definitiva"_s;
    TDtmNmPrdef &dtm = *m_dtm;
    SClientDataSet *source = dtm.QryNmNoved();
    QList<NovedadesCarga::Fila> filas;
    try {
        TDtmGnLibre::ReConsultar(
            source, {Application::Tag(), dtm.QryNmPrdefCOD_EMPL->AsFloat(), dtm.QryNmPrdefNRO_CONT->AsString()});
        if (source->IsEmpty()) {
            Dialogs::MessageBox(u"El empleado no tiene novedades para cargar."_s, caption, Dialogs::Information, this);
            return;
        }
        filas = NovedadesCarga::Comparar(dtm);
    } catch (const Exception &e) {
        Dialogs::MessageBox(e.Message(), caption, Dialogs::Error, this);
        return;
    } catch (const std::exception &e) {
        Dialogs::MessageBox(QString::fromUtf8(e.what()), caption, Dialogs::Error, this);
        return;
    }

    TFrmVistaCarga vista(filas, dtm.QryNmPrnovCOD_CONC->DisplayName(), dtm.QryNmPrnovSEC_CONC->DisplayName(),
                         dtm.QryNmPrnovFEC_PAGO->DisplayName(), dtm.QryNmPrnovVAL_TOTA->DisplayName(), this);
    const std::set<NovedadesCarga::Clave> nuevas = NovedadesCarga::ClavesNuevas(filas);
    if (Dialogs::Exec(&vista) != QDialog::Accepted || nuevas.empty())
        return;

    // The rows the clerk saw as new, read as the preview read them; a row
    // stored meanwhile under one of their keys refuses the whole load.
    source->First();
    cargarNovedades(int(nuevas.size()), [&] { return nuevas.contains(NovedadesCarga::ClaveFuente(dtm)); });
}
