#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class SClientDataSet;
class SDCOMConnection;
class SField;
class TDataSource;
class TZibralDBgrid;
class TZNavegador;
class TZPField;
class TZSDBQbe;
class TZsCmbCodigo;

namespace Ui {
class TCaptura;
}

// The value-list dialog: the modal list from which a lookup picks a row.
// One instance serves every lookup of the module. A run opens the lookup's
// query in the work dataset CdsTmp (provider DtsPTemporal, read-only), shows
// its rows, lets the clerk search incrementally or by example, and on
// acceptance writes the chosen row's Variables columns into the Destino
// fields of the target dataset and hands the values back to the button.
//
// Beside the incremental search, which moves to the first row whose column
// begins with the text, the option "contiene" lists only the rows whose
// column holds the text anywhere, letter case and accents aside: the list is
// asked again on the server a moment after the clerk stops typing.
//
// It is shown through the dialog service; FormShow runs when it becomes
// visible, so a test's handler shows it (as exec would) before answering.
class TCaptura : public QDialog
{
    Q_OBJECT

public:
    explicit TCaptura(QWidget *parent = nullptr);

    // Characters the search box takes; a longer text is cut, as a field cuts
    // to its size.
    static constexpr int kMaxSearchLength = 255;
    ~TCaptura() override;

    // The module's dialog; null while there is none.
    static TCaptura *Instance();

    // Runs a lookup button: the opening mode from its tag (0: every row at
    // once, else query by example first), then the runner with the button's
    // request. Returns the runner's result.
    int Ejecutar(TZPField *boton);
    // The runner: 1 when the dialog ended with "Aceptar" or a double click
    // on a row, else 0. valores receives the accepted values, in the order
    // of variables; it is left as it was when nothing was collected.
    int Capturar(const QString &dataBaseName, SClientDataSet *dataSet, const QStringList &sql,
                 const QStringList &variables, const QStringList &destino, QStringList &valores,
                 const QStringList &titulos, const QString &titulo);

    // The connection of a lookup without a target dataset; one with a
    // target uses the target's, which is the window's.
    void SetConexion(SDCOMConnection *c);

    // --- handlers
    void BitBtnAceptarClick(QObject *Sender);
    void DBGrid1DblClick(QObject *Sender);
    void CmbCamposClick(QObject *Sender);
    void edtBusquedaKeyPress(QObject *Sender);
    void edtBusquedaChange(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);
    void Datos1DataChange(QObject *Sender, SField *Field);
    void CdsTmpAfterOpen(SClientDataSet *DataSet);
    void FormShow(QObject *Sender);
    void ChkContieneClick(QObject *Sender);

    // Asks the list again for the "contiene" search as the boxes now say,
    // at once instead of after the pause that follows a keystroke; nothing
    // when the list already shows it.
    void BuscarContiene();
    // The part of the work dataset's provider condition that search owns.
    static QString PartContiene() { return QStringLiteral("contiene"); }

    // --- components
    TZsCmbCodigo *CmbCampos() const;
    QLineEdit *edtBusqueda() const;
    QCheckBox *ChkContiene() const;
    // The pause after a keystroke of the "contiene" search.
    QTimer *TmrContiene() const { return m_tmrContiene; }
    QLineEdit *edtValor() const;
    QToolButton *SpeedButton1() const;
    TZibralDBgrid *DBGrid1() const;
    TZNavegador *ZNavegador1() const;
    QPushButton *BitBtnAceptar() const;
    QPushButton *BitBtn2() const;
    QPushButton *BitBtn3() const;
    TZSDBQbe *ZSDBQbe1() const;
    QLabel *LblVersion() const;
    TDataSource *Datos1() const { return m_datos1; }
    SClientDataSet *CdsTmp() const { return m_cdsTmp; }

    // --- state of the last run
    bool FBoAbrir = true;
    QStringList FValores;
    QStringList FVariables;
    QStringList FDestino;
    QPointer<SClientDataSet> FDataSet;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void conectar(SClientDataSet *dataSet);
    void mensaje(const QString &text);
    bool contieneActivo() const;
    void actualizarContiene();

    std::unique_ptr<Ui::TCaptura> ui;
    SClientDataSet *m_cdsTmp;
    TDataSource *m_datos1;
    QPointer<SDCOMConnection> m_conexion;
    // Kept from one run to the next.
    QString m_textoAnterior;  // the search box before the last keystroke
    bool m_dobleClick = false;
    const QStringList *m_titulos = nullptr;  // the request's titles, for the run
    QPointer<TZPField> m_boton;
    QTimer *m_tmrContiene;
    // what the list's "contiene" part asks for; both empty when nothing
    QString m_contieneCampo;
    QString m_contieneTexto;
};

// Runs a lookup button in the module's value-list dialog; raises when the
// module has none.
int EjecutarLista(TZPField *boton);
