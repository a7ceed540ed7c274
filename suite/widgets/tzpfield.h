#pragma once

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <functional>

class SClientDataSet;

// The suite's lookup button. It carries a value-list request: the query as
// lines, the query columns to take (Variables), the fields of DataSet they
// go to (Destino), a caption (Titulo) and column titles (Titulos); it keeps
// the values of the last accepted choice (Valores) and the lookup value of
// its LookUpField between clicks. A click runs OnClick (clicked); the
// window's handler fills the query and hands the button to the value list,
// which is the module's own.
class TZPField : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QStringList SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QStringList Variables READ Variables WRITE SetVariables)
    Q_PROPERTY(QStringList Valores READ Valores WRITE SetValores)
    Q_PROPERTY(QStringList Destino READ Destino WRITE SetDestino)
    Q_PROPERTY(QString Titulo READ Titulo WRITE SetTitulo)
    Q_PROPERTY(QStringList Titulos READ Titulos WRITE SetTitulos)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE SetDataBaseName)
    Q_PROPERTY(QString LookUpField READ LookUpField WRITE SetLookUpField)
    Q_PROPERTY(QString LookUpValue READ LookUpValue WRITE SetLookUpValue)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
    Q_PROPERTY(QVariant DataSet READ DataSetProperty WRITE SetDataSetProperty)

public:
    explicit TZPField(QWidget *parent = nullptr);
    ~TZPField() override;

    // The lists are the button's own: the click handler empties and fills
    // the query lines in place, the value list rewrites Valores in place.
    QStringList &SQL() { return m_sql; }
    const QStringList &SQL() const { return m_sql; }
    void SetSQL(const QStringList &lines) { m_sql = lines; }
    QStringList &Variables() { return m_variables; }
    const QStringList &Variables() const { return m_variables; }
    void SetVariables(const QStringList &v) { m_variables = v; }
    QStringList &Valores() { return m_valores; }
    const QStringList &Valores() const { return m_valores; }
    void SetValores(const QStringList &v) { m_valores = v; }
    QStringList &Destino() { return m_destino; }
    const QStringList &Destino() const { return m_destino; }
    void SetDestino(const QStringList &d) { m_destino = d; }
    QStringList &Titulos() { return m_titulos; }
    const QStringList &Titulos() const { return m_titulos; }
    void SetTitulos(const QStringList &t) { m_titulos = t; }

    QString Titulo() const { return m_titulo; }
    void SetTitulo(const QString &t) { m_titulo = t; }
    QString DataBaseName() const { return m_dataBaseName; }
    void SetDataBaseName(const QString &n) { m_dataBaseName = n; }
    QString LookUpField() const { return m_lookUpField; }
    void SetLookUpField(const QString &f) { m_lookUpField = f; }
    QString LookUpValue() const { return m_lookUpValue; }
    void SetLookUpValue(const QString &v) { m_lookUpValue = v; }
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }

    // The dataset whose fields receive the chosen values; may be none. A
    // form names it (the data module's datasets are found by name among the
    // application object's children) and it is looked up when first used.
    SClientDataSet *DataSet() const;
    void SetDataSet(SClientDataSet *ds);
    QVariant DataSetProperty() const;
    void SetDataSetProperty(const QVariant &v);

    // Fills the query of the button given as sender; the window assigns it.
    std::function<void(QObject *sender)> AssignSQL;

private:
    QStringList m_sql;
    QStringList m_variables;
    QStringList m_valores;
    QStringList m_destino;
    QStringList m_titulos;
    QString m_titulo;
    QString m_dataBaseName;
    QString m_lookUpField;
    QString m_lookUpValue;
    int m_tag = 0;
    mutable QPointer<SClientDataSet> m_dataSet;
    QString m_dataSetName;
};
