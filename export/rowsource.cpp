/*
 * Feeds an export from two kinds of rows: those a dataset holds or can still fetch, and those
 * streamed from the provider without opening the dataset. Both start before the first row, so next
 * must succeed before value is asked.
 */
#include "rowsource.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"

bool DataSetRows::next()
{
    if (!m_dataSet->Active())
        return false;
    ++m_row;
    // Fetches on until the row is there, or until the dataset has no more to give.
    while (m_row >= m_dataSet->FetchedCount())
        if (!m_dataSet->FetchMore())
            return false;
    return true;
}

QVariant DataSetRows::value(const SField *field)
{
    return m_dataSet->RowValue(m_row, field);
}

DataSetStream::DataSetStream(SClientDataSet *dataSet, int packetRows)
    : m_dataSet(dataSet), m_packetRows(std::max(1, packetRows))
{}

DataSetStream::~DataSetStream() = default;

void DataSetStream::open()
{
    SDCOMConnection *connection = m_dataSet->RemoteServer();
    if (!connection)
        throw EDatabaseError(QStringLiteral("%1: Missing remote server").arg(m_dataSet->objectName()));
    const SOpenRequest request{m_dataSet->ProviderName(), m_dataSet->CommandText(), m_dataSet->Params()->ToWire(),
                               m_dataSet->ProviderCondition()};
    m_cursor = connection->OpenProvider(request);
    const QList<SColumn> &columns = m_cursor->columns();
    // Columns are matched by name once, so value needs only a hash lookup per cell; the first
    // match wins.
    for (const SField *f : m_dataSet->Fields()) {
        int found = -1;
        for (int i = 0; i < columns.size() && found < 0; ++i)
            if (SysUtils::SameName(columns[i].name, f->FieldName()))
                found = i;
        if (found < 0)
            throw EDatabaseError(
                QStringLiteral("%1: Field '%2' not found").arg(m_dataSet->objectName(), f->FieldName()));
        m_columnOf.insert(f, found);
    }
}

bool DataSetStream::next()
{
    // The request is sent on the first call. After the end m_more is false, so a further call does
    // not send it again.
    if (!m_cursor && m_more)
        open();
    ++m_row;
    while (m_row >= m_packet.size()) {
        // m_more tells of packets after the held one, so the last packet is read out before the
        // cursor is released.
        if (!m_more) {
            m_cursor.reset();
            return false;
        }
        // the rows read are let go before the next packet comes
        m_packet.clear();
        m_row = 0;
        m_more = m_cursor->fetch(m_packetRows, m_packet);
    }
    return true;
}

QVariant DataSetStream::value(const SField *field)
{
    const int column = m_columnOf.value(field, -1);
    if (column < 0 || m_row < 0 || m_row >= m_packet.size())
        return QVariant();
    return m_packet[m_row].value(column);
}
