#pragma once

#include <QPointer>
#include <QToolButton>
#include <QVariant>

class SClientDataSet;

// The notes button of a maintenance window: tells the clerk which record
// of which form the notes belong to (form title, form name and the key
// field's value of the current row).
class TZNotas : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSet READ DataSetProperty WRITE SetDataSetProperty)
    Q_PROPERTY(QString TituloForma READ TituloForma WRITE SetTituloForma)
    Q_PROPERTY(QString Forma READ Forma WRITE SetForma)
    Q_PROPERTY(QString Campo READ Campo WRITE SetCampo)

public:
    explicit TZNotas(QWidget *parent = nullptr);

    // A dataset, or its object name (looked up in the window and the data module).
    QVariant DataSetProperty() const;
    void SetDataSetProperty(const QVariant &v);
    void SetDataSet(SClientDataSet *ds)
    {
        m_dataSet = ds;
        m_dataSetName.clear();
    }
    SClientDataSet *DataSet() const;
    QString TituloForma() const { return m_titulo; }
    void SetTituloForma(const QString &t) { m_titulo = t; }
    QString Forma() const { return m_forma; }
    void SetForma(const QString &f) { m_forma = f; }
    QString Campo() const { return m_campo; }
    void SetCampo(const QString &c) { m_campo = c; }

    // The text the click shows.
    QString Texto() const;
    void Mostrar();

private:
    mutable QPointer<SClientDataSet> m_dataSet;
    QString m_dataSetName;
    QString m_titulo, m_forma, m_campo;
};
