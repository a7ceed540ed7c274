#pragma once

#include <QList>
#include <QObject>

class SClientDataSet;

// A control bound to a dataset through a data source. Before a post or a
// move the dataset asks every link to hand over what the clerk typed.
class TDataLink
{
public:
    virtual ~TDataLink() = default;
    virtual void UpdateData() = 0;
};

// Binds data-aware controls to a dataset; controls connect to the dataset's
// signals through it.
class TDataSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool AutoEdit READ AutoEdit WRITE SetAutoEdit)

public:
    explicit TDataSource(QObject *parent = nullptr);
    ~TDataSource() override;

    SClientDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(SClientDataSet *ds);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool a) { m_autoEdit = a; }

    void AddLink(TDataLink *link) { m_links.append(link); }
    void RemoveLink(TDataLink *link) { m_links.removeAll(link); }
    // Flushes every control's pending text into its field.
    void UpdateData();

signals:
    void dataSetChanged(SClientDataSet *ds);

private:
    SClientDataSet *m_dataSet = nullptr;
    bool m_autoEdit = true;
    QList<TDataLink *> m_links;
};
