/*
 * Keeps a data source and its dataset registered with each other, and passes a request to flush
 * pending input on to the linked controls.
 */
#include "sdatasource.h"

#include "sclientdataset.h"

TDataSource::TDataSource(QObject *parent) : QObject(parent) {}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->DetachDataSource(this);
}

void TDataSource::SetDataSet(SClientDataSet *ds)
{
    if (ds == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->DetachDataSource(this);
    m_dataSet = ds;
    if (m_dataSet) {
        m_dataSet->AttachDataSource(this);
        // An earlier dataset stays connected after a switch, so its end must not clear the current
        // one; clearing the pointer keeps the destructor from calling a dataset that is gone.
        connect(m_dataSet, &QObject::destroyed, this, [this](QObject *gone) {
            if (gone == m_dataSet) {
                m_dataSet = nullptr;
                emit dataSetChanged(nullptr);
            }
        });
    }
    emit dataSetChanged(m_dataSet);
}

void TDataSource::UpdateData()
{
    const auto links = m_links;  // a control may unlink itself while flushing
    for (TDataLink *l : links)
        l->UpdateData();
}
