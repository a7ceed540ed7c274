#pragma once

#include "DNmPrdef.h"
#include "forms/tfrmformamaestro.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class TDataSource;
class TZInfoAyuda;

namespace Ui {
class TFrmNmPrdef;
}

// The maintenance window of the definitive projections, built on the
// suite's master window over the data module's header list. Its own parts
// come from UNmPrdef.ui; every control is reached by its component name
// (findChild, or ui-> inside the class).
//
// Event handlers are slots of this class named after component and event,
// taking the sender: `void ZPField1Click(QObject *Sender);`. The window
// connects each to its component's event when it is built (conectarEventos),
// through the UI dispatcher. Handlers of the lookup buttons, date pickers and
// grid ellipsis buttons live in UNmPrdefLookups.cpp, those of the report
// buttons in a file of their own.
class TFrmNmPrdef : public TfrmFormaMaestro, public IDtmNmPrdefHost
{
    Q_OBJECT
    Q_PROPERTY(int HelpContext READ HelpContext WRITE SetHelpContext)

public:
    explicit TFrmNmPrdef(TDtmNmPrdef *dataModule, QWidget *parent = nullptr);
    ~TFrmNmPrdef() override;

    void FormCreate(QObject *sender) override;
    void cmbEmpresaChange(QObject *sender) override;

    // The signed-in user, for the data module's audit stamps.
    QString CodiUsua() const override;
    void SetLblNroRegistros(const QString &caption) override;
    void SetLblRegPA(const QString &caption) override;

    int HelpContext() const { return m_helpContext; }
    void SetHelpContext(int c) { m_helpContext = c; }

    TDtmNmPrdef *DtmNmPrdef() const { return m_dtm; }
    TDataSource *DtsNmPrnov() const { return m_dtsNmPrnov; }
    TDataSource *DtsNmPrpan() const { return m_dtsNmPrpan; }
    TZInfoAyuda *ZInfoAyuda1() const { return m_zInfoAyuda1; }

    // Loads above this many rows show the progress box.
    static constexpr int kFilasSinProgreso = 200;

public slots:
    // "Cargar Novedades": copies the header's current payroll novelties
    // into its projected novelties.
    void BitBtn1Click(QObject *Sender);
    // "Vista previa de carga": the same novelties marked against the
    // projection, and the new ones loaded on the clerk's word
    // (UNmPrdefVista.cpp).
    void BtnVistaCargaClick(QObject *Sender);

    // --- handlers of the lookup buttons, date pickers and grid ellipsis
    // buttons (UNmPrdefLookups.cpp) ------------------------------------
    void ZPField1Click(QObject *Sender);
    void ZPFldEmpleadoClick(QObject *Sender);
    void ZPFConceptoClick(QObject *Sender);
    void ZPFldTerceroClick(QObject *Sender);
    void ZPField2Click(QObject *Sender);
    // The AssignSQL of ZPField2: fills the query of the lookup button given.
    void ZPField2AssignSQL(QObject *Sender);
    void ZsFecha1Click(QObject *Sender);
    void ZsFechaRealClick(QObject *Sender);
    void DBGrid1EditButtonClick(QObject *Sender);
    void DBGrid2EditButtonClick(QObject *Sender);
    // --- end of the lookup handlers -----------------------------------

    // --- handlers of the report buttons ---------------------------------
    // Preview, printer set-up and direct print (UNmPrdefReport.cpp).
    void BtnReporteClick(QObject *Sender);
    // --- end of the report handlers -------------------------------------

private:
    void configurarHeredados();
    void enlazarDatos();
    void conectarEventos();
    void prepararTeclado();
    QWidget *firstEditableField() const;
    // Runs handler, given the component as its sender, whenever signal fires.
    template<typename Component, typename Signal>
    void conectar(Component *component, Signal signal, void (TFrmNmPrdef::*handler)(QObject *));
    QVariantList buscarPathProgramas();
    // Loads the payroll novelties read into QryNmNoved that take accepts
    // (asked of each row in turn, from the one it is on), total of them, in
    // one transaction, and tells the clerk how it ended.
    void cargarNovedades(int total, const std::function<bool()> &take);

    std::unique_ptr<Ui::TFrmNmPrdef> ui;
    QPointer<TDtmNmPrdef> m_dtm;
    TDataSource *m_dtsNmPrnov;
    TDataSource *m_dtsNmPrpan;
    TZInfoAyuda *m_zInfoAyuda1;
    QAction *m_vistaPreviaCarga1 = nullptr;
    int m_helpContext = 0;
};
