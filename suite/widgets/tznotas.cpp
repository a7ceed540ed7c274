/*
 * A click composes a short text from the form's title and name and the key field of the current
 * row, and shows it in a message box. The dataset may be given by name and is searched for on
 * first use.
 */
#include "tznotas.h"

#include "tdatalink.h"

#include "db/sclientdataset.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"

TZNotas::TZNotas(QWidget *parent) : QToolButton(parent)
{
    setText(QStringLiteral("Notas"));
    setToolTip(QStringLiteral("Notas Zibral"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { SuiteUi::Dispatch(this, [this] { Mostrar(); }); });
}

QVariant TZNotas::DataSetProperty() const
{
    if (SClientDataSet *ds = DataSet())
        return ds->objectName();
    return m_dataSetName;
}

void TZNotas::SetDataSetProperty(const QVariant &v)
{
    if (auto *ds = qobject_cast<SClientDataSet *>(v.value<QObject *>())) {
        SetDataSet(ds);
        return;
    }
    m_dataSet = nullptr;
    m_dataSetName = v.toString();
}

SClientDataSet *TZNotas::DataSet() const
{
    // Once a dataset found by name is destroyed, the QPointer turns null and the next call
    // searches again. SetDataSet clears the name, so a dataset given directly is not replaced by a
    // search.
    if (!m_dataSet && !m_dataSetName.isEmpty())
        m_dataSet = FindNamed<SClientDataSet>(this, m_dataSetName);
    return m_dataSet;
}

QString TZNotas::Texto() const
{
    QStringList lines;
    lines << QStringLiteral("Formulario: %1 (%2)").arg(m_titulo, m_forma);
    SClientDataSet *ds = DataSet();
    // key stays null without an open dataset, a field name or a match; with a row present, the
    // record line is then left out.
    const SField *key = ds && ds->Active() && !m_campo.isEmpty() ? ds->FindField(m_campo) : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty())
        lines << QStringLiteral("No hay un registro seleccionado.");
    else if (key)
        lines << QStringLiteral("Registro: %1 = %2").arg(key->DisplayName(), key->AsString());
    lines << QStringLiteral("No hay notas registradas para este registro.");
    return lines.join(u'\n');
}

void TZNotas::Mostrar()
{
    Dialogs::MessageBox(Texto(), QStringLiteral("Notas"), Dialogs::Information, window());
}
