/*
 * Sets up the button's look and resolves its dataset, which arrives as an object or as a name. A
 * name is resolved when DataSet is called, and reading the property returns the name without
 * searching.
 */
#include "tzpfield.h"

#include "tdatalink.h"

#include "db/sclientdataset.h"

#include <QIcon>
#include <QStyle>

TZPField::TZPField(QWidget *parent) : QToolButton(parent)
{
    setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    setAutoRaise(true);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Lupa"));
    setAccessibleName(QStringLiteral("Lista de valores"));
}

TZPField::~TZPField() = default;

SClientDataSet *TZPField::DataSet() const
{
    if (!m_dataSet)
        m_dataSet = FindNamed<SClientDataSet>(this, m_dataSetName);
    return m_dataSet;
}

void TZPField::SetDataSet(SClientDataSet *ds)
{
    m_dataSet = ds;
    // The name is kept beside the pointer, so DataSet can search for it again after this object is
    // destroyed.
    m_dataSetName = ds ? ds->objectName() : QString();
}

QVariant TZPField::DataSetProperty() const
{
    return m_dataSetName;
}

void TZPField::SetDataSetProperty(const QVariant &v)
{
    if (auto *ds = qobject_cast<SClientDataSet *>(v.value<QObject *>())) {
        SetDataSet(ds);
        return;
    }
    m_dataSet = nullptr;
    m_dataSetName = v.toString();
}
