#pragma once

#include "net/appserver.h"

#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QToolButton;
class PlainElidedLabel;
class SClientDataSet;
class SDCOMConnection;
class TDataSource;
class TZibralDBgrid;
class TZNavegador;
class TZNotas;
class TZSDBQbe;

namespace Ui {
class TfrmFormaMaestro;
}

// The base of every master maintenance window of the suite: header list,
// record panel, navigator, query by example, notes, audit and status panels,
// company selection and the connection to the application server.
//
// The parts come from tfrmformamaestro.ui, each named as its component.
// Creation is two-phase: construct, then Create() runs the virtual
// FormCreate (a derived window replaces it and calls the base). The
// controls exist from the constructor on, so a derived window can bind and
// configure them before FormCreate runs; its record panel goes into
// RecordPanel(), the contents of the scroll box ScBFrm.
//
// The header list (the dataset of dtsFrm) is opened on the current
// company's rows only, with the host's filter clause (gStParHpv) applied;
// both are conditions of the provider call, never text added to the query.
class TfrmFormaMaestro : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString CampoEmpresa READ CampoEmpresa WRITE SetCampoEmpresa)

public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // Runs FormCreate once; errors reach the caller.
    void Create();

    // Connects DCOMCnction with the load parameters, reads the signed-in
    // user's data (gStCodiUsua, gStPassUsua, gStCodiEmpr, gStTipoUsuario),
    // lists the companies, makes gStParEmp's company current, reads the
    // filter clause and runs the company change once. A user the server
    // does not know, or a connection that fails, raises; a company the
    // server does not hold or a clause that does not parse is reported and
    // the list stays closed.
    virtual void FormCreate(QObject *sender);
    // The chosen company becomes current (the application object's tag) and
    // the header list is opened again on its rows.
    virtual void cmbEmpresaChange(QObject *sender);

    // Adapt the window to the host's area (device-independent pixels).
    void CambiarAltura(qint32 height);
    void CambiarTamano(qint32 width, qint32 height);

    TDataSource *dtsFrm() const { return m_dtsFrm; }
    SDCOMConnection *DCOMCnction() const { return m_connection; }

    // --- inherited parts the derived window configures ---------------
    QWidget *PnlFrmPrncpal() const;
    QFrame *PnlGrdFrm() const;
    TZibralDBgrid *DBGFrm() const;
    QScrollArea *ScBFrm() const;
    QWidget *RecordPanel() const;
    QFrame *Panel2() const;
    QLabel *pnlAuditor() const;
    QLabel *PnlStatus() const;
    QFrame *PnlMenu() const;
    QToolButton *spbReporte() const;
    QToolButton *spbPreview() const;
    TZSDBQbe *DBQbe1() const;
    TZNotas *NotasZibral() const;
    QFrame *PnlFiltQbe() const;
    TZNavegador *ZNvgdrFrm() const;
    QMenuBar *MMnFrm() const;
    QMenu *Archivo1() const;
    QAction *Imprimir3() const;
    QAction *PrepararPgina1() const;
    QAction *Imprimir1() const;
    QComboBox *cmbEmpresa() const;

    // The header list's column that holds the company; empty for a list
    // that is not kept per company.
    QString CampoEmpresa() const { return m_companyField; }
    void SetCampoEmpresa(const QString &f) { m_companyField = f; }

    // The parsed filter clause; None when there is none or it was refused.
    SExpr FiltroHost() const { return m_filter; }
    // Why the header list stays closed; empty when it is open or may open.
    QString MotivoListaCerrada() const { return m_closedReason; }

    // Asks, for every row of the window still being edited, whether to
    // save it; false when a save failed and the window should stay.
    // Where no one can answer the rows are cancelled (said on stderr).
    bool ConfirmarCierre();

    // Part names of the header list's provider condition.
    static QString PartEmpresa() { return QStringLiteral("empresa"); }
    static QString PartFiltro() { return QStringLiteral("filtro"); }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void buildUi();
    void bindHeaderList(SClientDataSet *ds);
    void readUser();
    void loadCompanies();
    void selectStartCompany();
    void readFilterClause();
    void reopenList();
    void reportClosed(const QString &reason);
    void updateStatus();
    void updateAuditor();
    void updateFilterPanel();
    void companyChosen(int index);

    SDCOMConnection *m_connection;
    TDataSource *m_dtsFrm;
    std::unique_ptr<Ui::TfrmFormaMaestro> m_ui;

    QString m_companyField = QStringLiteral("COD_EMPR");
    SExpr m_filter;
    bool m_filterRefused = false;
    bool m_created = false;
    int m_currentCompanyIndex = -1;
    QString m_closedReason;
    QList<QMetaObject::Connection> m_listConnections;
};
