#pragma once

#include "net/appserver.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <memory>

class SClientDataSet;
class SField;

// The rows of a list, read forward once.
class IRowSource
{
public:
    virtual ~IRowSource() = default;
    // Moves to the next row (the first on the first call); false after the last.
    virtual bool next() = 0;
    // The value of a field of the dataset the source reads, in the current row.
    virtual QVariant value(const SField *field) = 0;
};

// The rows a dataset holds, read on to its end, calculated fields included.
// The dataset's current row does not move, so no scroll rule runs; the rows
// stay where the dataset keeps them anyway, nothing is copied.
class DataSetRows : public IRowSource
{
public:
    explicit DataSetRows(SClientDataSet *dataSet) : m_dataSet(dataSet) {}
    bool next() override;
    QVariant value(const SField *field) override;

private:
    SClientDataSet *m_dataSet;
    int m_row = -1;
};

// A dataset's answer read forward in packets and let go as it is read, for
// lists too long to hold: the dataset gives the provider, command text,
// parameters, provider condition, connection and fields, and the stream
// sends that request through the dataset's connection. The dataset itself
// is not opened or moved. Every field is read from the answer's column of
// its name (a list whose names the query joins in declares them as data);
// a field the answer lacks raises, as the dataset's own open does.
class DataSetStream : public IRowSource
{
public:
    explicit DataSetStream(SClientDataSet *dataSet, int packetRows = 500);
    ~DataSetStream() override;
    bool next() override;
    QVariant value(const SField *field) override;

private:
    void open();

    SClientDataSet *m_dataSet;
    int m_packetRows;
    std::unique_ptr<ISCursor> m_cursor;
    bool m_more = true;
    QList<SRow> m_packet;
    qsizetype m_row = -1;
    QHash<const SField *, int> m_columnOf;
};
