// The window's lookup buttons, date pickers and the ellipsis buttons of
// its two detail grids.
#include "UNmPrdef.h"

#include "DLLUFORM.h"
#include "ui_UNmPrdef.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "db/sdatasource.h"
#include "session/application.h"
#include "widgets/tzibraldbgrid.h"
#include "widgets/tzpfield.h"
#include "widgets/tzsfecha.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

QString empresa()
{
    return QString::number(Application::Tag());
}

bool editando(const SClientDataSet *ds)
{
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

// Runs the button's value list and takes the accepted choice's first value,
// a 32-bit whole number, into campo. A cancelled list takes nothing: Valores
// still holds an earlier choice, which the clerk did not make now; a value
// that is no such number is not taken either.
void tomarCodigo(TZPField *boton, SField *campo)
{
    // The list runs its own event loop; a field gone meanwhile takes nothing.
    const QPointer<SField> destino(campo);
    if (EjecutarLista(boton) != 1 || !destino)
        return;
    qint32 codigo = 0;
    if (boton->Valores().isEmpty() || !SysUtils::TryStrToInt(boton->Valores().first(), codigo))
        return;
    // The store ignores every failure: the dialog's own writes stand, and a
    // rule refusing the value says nothing here.
    try {
        destino->SetAsInteger(codigo);
    } catch (const Exception &) {
    }
}

TZsFecha *picker(QObject *sender)
{
    auto *p = qobject_cast<TZsFecha *>(sender);
    if (!p)
        throw EConvertError(u"Invalid class typecast"_s);
    return p;
}

}  // namespace

void TFrmNmPrdef::ZPField1Click(QObject *)
{
    TZPField *boton = ui->ZPField1;
    boton->SQL().clear();
    boton->SQL() << u"SELECT COD_MDEJ, NOM_MDEJ"_s << u"FROM NM_MDEJA"_s << u"WHERE COD_EMPR ="_s + empresa();
    EjecutarLista(boton);
}

void TFrmNmPrdef::ZPFldEmpleadoClick(QObject *)
{
    // nro_cont is written before cod_empl, so the employee's validation
    // keeps the contract picked in the list
    TZPField *boton = ui->ZPFldEmpleado;
    boton->SQL().clear();
    boton->SQL() << u"select a.cod_empl, a.ape_empl, a.nom_empl,b.nro_cont,a.cod_inte"_s
                 << u"from   bi_emple a, nm_contr b "_s << u"where  a.cod_empr = b.cod_empr and "_s
                 << u"a.cod_empl = b.cod_empl and "_s << u"b.ind_acti <> 'I'"_s << u"and a.cod_empr = "_s + empresa();
    EjecutarLista(boton);
}

void TFrmNmPrdef::ZPFConceptoClick(QObject *)
{
    TZPField *boton = ui->ZPFConcepto;
    boton->SQL().clear();
    boton->SQL() << u" SELECT COD_CONC, NOM_CONC"_s << u"  FROM NM_CONCE  "_s << u" WHERE COD_EMPR = "_s + empresa();
    tomarCodigo(boton, m_dtm->QryNmPrnovCOD_CONC);
}

void TFrmNmPrdef::ZPFldTerceroClick(QObject *)
{
    TZPField *boton = ui->ZPFldTercero;
    boton->SQL().clear();
    boton->SQL() << u"SELECT COD_TERC,NOM_TERC,APE_TERC "_s << u"FROM GN_TERCE"_s << u"WHERE COD_EMPR = "_s + empresa();
    tomarCodigo(boton, m_dtm->QryNmPrnovCOD_TERC);
}

void TFrmNmPrdef::ZPField2Click(QObject *Sender)
{
    if (!editando(m_dtsNmPrpan->DataSet()))
        return;
    TZPField *boton = ui->ZPField2;
    if (boton->AssignSQL)
        boton->AssignSQL(Sender);
    tomarCodigo(boton, m_dtm->QryNmPrpanCOD_CONC);
}

void TFrmNmPrdef::ZPField2AssignSQL(QObject *Sender)
{
    auto *boton = qobject_cast<TZPField *>(Sender);
    if (!boton)
        throw EConvertError(u"Invalid class typecast"_s);
    boton->SQL().clear();
    boton->SQL() << u"SELECT COD_CONC, NOM_CONC"_s << u"  FROM NM_CONCE"_s << u" WHERE COD_EMPR = "_s + empresa();
}

// Both pickers store the date the calendar held: the short-format text can
// carry a two-digit year that reads back in another century.
void TFrmNmPrdef::ZsFecha1Click(QObject *Sender)
{
    TZsFecha *fecha = picker(Sender);
    if (fecha->FechaSeleccionada() == TZsFecha::SinFecha())
        return;
    // a header being browsed is not put into editing by a pick
    if (editando(m_dtm->QryNmPrdef()))
        m_dtm->QryNmPrdefFEC_DEJA->SetAsDateTime(fecha->FechaElegida().startOfDay());
}

void TFrmNmPrdef::ZsFechaRealClick(QObject *Sender)
{
    TZsFecha *fecha = picker(Sender);
    if (fecha->FechaSeleccionada() == TZsFecha::SinFecha())
        return;
    m_dtm->QryNmPrnovFEC_REAL->SetAsDateTime(fecha->FechaElegida().startOfDay());
}

namespace {

struct Elipsis
{
    const char *campo;
    QAbstractButton *boton;
    bool pasaPorMotivo;   // the focus goes to EdtCodMDej first
    const char *columna;  // selected afterwards
};

// Each row is tested against the column selected then; a match selects a
// column no later row names, so one click acts at most once.
void despachar(TZibralDBgrid *grid, QWidget *motivo, const QList<Elipsis> &filas)
{
    for (const Elipsis &fila : filas) {
        const SField *f = grid->SelectedField();
        if (!f || f->FieldName() != QLatin1String(fila.campo))
            continue;
        fila.boton->click();
        if (fila.pasaPorMotivo)
            motivo->setFocus();
        grid->SetSelectedIndex(NumeroColumna(grid, QString::fromLatin1(fila.columna)));
        grid->setFocus();
    }
}

}  // namespace

void TFrmNmPrdef::DBGrid1EditButtonClick(QObject *)
{
    despachar(ui->DBGrid1, ui->EdtCodMDej,
              {{"COD_CONC", ui->ZPField2, false, "DtfNmbConce"},
               {"FEC_PAGO", ui->ZsFechaPago, true, "FEC_PAGO"},
               {"FEC_CAU1", ui->ZsFechaCau1, true, "FEC_CAU1"},
               {"FEC_CAU2", ui->ZsFechaCau2, true, "FEC_CAU2"},
               {"FEC_DIS1", ui->ZsFechaDis1, true, "FEC_DIS1"},
               {"FEC_DIS2", ui->ZsFechaDis2, true, "FEC_DIS2"}});
}

void TFrmNmPrdef::DBGrid2EditButtonClick(QObject *)
{
    despachar(ui->DBGrid2, ui->EdtCodMDej,
              {{"COD_CONC", ui->ZPFConcepto, false, "DtfNmbConc"},
               {"COD_TERC", ui->ZPFldTercero, false, "DtfNmbTerc"},
               {"FEC_PAGO", ui->ZsFechaPagoNov, true, "FEC_PAGO"},
               {"FEC_REAL", ui->ZsFechaReal, false, "TIP_NOVE"}});
}
