#pragma once

#include "net/appserver.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>

class QComboBox;
class QLineEdit;
class SClientDataSet;
class SField;

enum TQbeOperator {
    qoEqual,
    qoNotEqual,
    qoLess,
    qoLessEqual,
    qoGreater,
    qoGreaterEqual,
    qoContains,    // text only
    qoStartsWith,  // text only
    qoIsNull,
    qoIsNotNull,
};

// One row of query by example: field, operator and the value as typed.
struct TQbeCriterion
{
    QString FieldName;
    TQbeOperator Operator = qoEqual;
    QString Value;
};

// The criteria dialog: one row per field with its label, an operator and
// the value. Object names of a row's controls: "cmbOp_<FIELD>" and
// "edtVal_<FIELD>"; the buttons are "btnAceptar", "btnLimpiar" and
// "btnCancelar".
class TQbeDialog : public QDialog
{
    Q_OBJECT

public:
    TQbeDialog(const QList<SField *> &fields, const QList<TQbeCriterion> &criteria, QWidget *parent = nullptr);

    QList<TQbeCriterion> Criteria() const;
    // True when the clerk asked for the criteria to be cleared.
    bool Cleared() const { return m_cleared; }
    // Operators a field offers, in the order of the combo.
    static QList<TQbeOperator> OperatorsFor(const SField *f);
    static QString OperatorText(TQbeOperator op);

    // Checks the criteria when the clerk accepts; what it raises is shown
    // and the dialog stays open for correction.
    std::function<void(const QList<TQbeCriterion> &)> Validate;
    void accept() override;

private:
    struct Row
    {
        QString field;
        QComboBox *op;
        QLineEdit *value;
        QList<TQbeOperator> ops;
    };
    QList<Row> m_rows;
    bool m_cleared = false;
};

// The query-by-example button. A click lets the clerk enter criteria over
// the dataset's visible data fields (less ExcluirCampos); they become a
// condition with every value bound as a parameter, joined to the dataset's
// other provider conditions (company, filter clause), and the dataset is
// opened again. Nothing typed reaches the SQL text.
class TZSDBQbe : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(bool PermiteFiltro READ PermiteFiltro WRITE SetPermiteFiltro)
    Q_PROPERTY(bool Refrescar READ Refrescar WRITE SetRefrescar)
    Q_PROPERTY(bool SQLUpperCase READ SQLUpperCase WRITE SetSQLUpperCase)
    Q_PROPERTY(QStringList ExcluirCampos READ ExcluirCampos WRITE SetExcluirCampos)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(QString FormatoFecha READ FormatoFecha WRITE SetFormatoFecha)
    Q_PROPERTY(bool UsaFormatoFecha READ UsaFormatoFecha WRITE SetUsaFormatoFecha)

public:
    explicit TZSDBQbe(QWidget *parent = nullptr);

    void SetDataset(SClientDataSet *ds);
    SClientDataSet *Dataset() const { return m_dataSet; }

    // Kept: criteria always re-run the query on the server, never filter
    // the rows read, so the button works whether it is on or off.
    bool PermiteFiltro() const { return m_permiteFiltro; }
    void SetPermiteFiltro(bool p) { m_permiteFiltro = p; }
    // Re-open the dataset when the criteria change (when it is open).
    bool Refrescar() const { return m_refrescar; }
    void SetRefrescar(bool r) { m_refrescar = r; }
    // Text values are upper-cased, for data kept in capitals.
    bool SQLUpperCase() const { return m_upper; }
    void SetSQLUpperCase(bool u) { m_upper = u; }
    QStringList ExcluirCampos() const { return m_excluded; }
    void SetExcluirCampos(const QStringList &fields) { m_excluded = fields; }
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool f) { setAutoRaise(f); }
    // Whether the query already has a WHERE clause (1) or not (0); kept for
    // callers that set it, the condition does not depend on it.
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }
    // How dates are typed; empty: the short date format.
    QString FormatoFecha() const { return m_dateFormat; }
    void SetFormatoFecha(const QString &f) { m_dateFormat = f; }
    // Kept for the callers that set them (the value list switches it on and
    // initialises the button with false); they change nothing here.
    bool UsaFormatoFecha() const { return m_usaFormatoFecha; }
    void SetUsaFormatoFecha(bool u) { m_usaFormatoFecha = u; }
    void Inicializar(bool valor) { m_inicializado = valor; }
    bool Inicializado() const { return m_inicializado; }

    // Runs the dataset's query again with a constant condition appended to
    // its text: none (the query as it is), or " WHERE 1=0" (" AND 1=0" for
    // a query with a WHERE of its own) to open it on its columns without
    // rows. Any other text is refused: what the clerk asks for travels as
    // criteria with bound values. The text the dataset had before the first
    // call stays its query.
    void Kquery(const QString &condicion);

    // The fields criteria can be given for.
    QList<SField *> CriteriaFields() const;
    QList<TQbeCriterion> Criteria() const { return m_criteria; }
    void SetCriteria(const QList<TQbeCriterion> &criteria) { m_criteria = criteria; }
    // The condition of the criteria; raises the conversion error of a value
    // that does not suit its field.
    SExpr Condition() const;
    static SExpr BuildCondition(const SClientDataSet *ds, const QList<TQbeCriterion> &criteria, bool upperCase,
                                const QString &dateFormat = {});
    // Makes the criteria the dataset's query-by-example condition and opens
    // the dataset again; on failure the previous condition is restored.
    void Aplicar();
    void Limpiar();
    bool Activo() const { return !m_applied.isNone(); }

    // Makes condition the dataset's provider-condition part of that name,
    // beside the criteria, and opens the dataset again over its query as
    // criteria do; on failure the part is put back as it was.
    void AplicarParte(const QString &part, const SExpr &condition);

    // The part of the provider condition this button owns.
    static QString PartName() { return QStringLiteral("qbe"); }

    // The click: the criteria dialog, then Aplicar or Limpiar.
    void Ejecutar();

signals:
    void criteriaChanged();

private:
    void reopen(const QString &part, const SExpr &condition);

    QPointer<SClientDataSet> m_dataSet;
    bool m_permiteFiltro = true;
    bool m_refrescar = true;
    bool m_upper = false;
    QStringList m_excluded;
    int m_tag = 0;
    QString m_dateFormat;
    bool m_usaFormatoFecha = false;
    bool m_inicializado = false;
    QString m_queryBase;
    QString m_queryText;  // what Kquery last gave the dataset
    QList<TQbeCriterion> m_criteria;
    SExpr m_applied;
};
