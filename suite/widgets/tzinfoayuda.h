#pragma once

#include "tdatalink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

class QLabel;

// Links labels of a window to the suite's related programs: clicking a
// linked label tells the clerk which program it leads to and the key values
// of the current header row.
class TZInfoAyuda : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant DataSource READ DataSourceProperty WRITE SetDataSourceProperty)

public:
    explicit TZInfoAyuda(QObject *parent = nullptr);

    // The header rows whose keys are shown; a data source or its name.
    QVariant DataSourceProperty() const { return m_dataSource; }
    void SetDataSourceProperty(const QVariant &v) { m_dataSource = v; }

    // Label i is linked to entry i, for i from 0 to highIndex; labels beyond
    // the entries are left unlinked. Earlier links are replaced.
    void AsignarEventosMouseDown(const QList<QLabel *> &labels, int highIndex, const QVariantList &entries);
    // The key fields of the header (';'-separated, in lower and upper case)
    // and the label that carries them.
    void CrearLlavesInformacion(const QString &fieldsLower, const QString &fieldsUpper, QLabel *label);

    // The program linked to a label; empty when none.
    QString ProgramaDe(const QLabel *label) const;
    QStringList LlavesInformacion() const { return m_keys; }
    // The text a click on the label shows.
    QString Texto(const QLabel *label) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SClientDataSet *dataSet(const QLabel *near) const;

    QVariant m_dataSource;
    QList<QPair<QPointer<QLabel>, QString>> m_links;
    QStringList m_keys;
    QPointer<QLabel> m_keyLabel;
};
