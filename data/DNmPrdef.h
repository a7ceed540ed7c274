#pragma once

#include <QObject>
#include <QString>

class SClientDataSet;
class SDCOMConnection;

// What the data module's rules need of the maintenance window: the signed-in
// user for the audit stamps and the two record counters they rewrite. The
// window hands itself over when it is created.
class IDtmNmPrdefHost
{
public:
    virtual QString CodiUsua() const = 0;
    // The counters of the tabs "Novedades" and "Prima Antiguedad".
    virtual void SetLblNroRegistros(const QString &caption) = 0;
    virtual void SetLblRegPA(const QString &caption) = 0;

protected:
    ~IDtmNmPrdefHost() = default;
};

// The module's data module: its datasets and the business rules on their
// events. Owned by the application object.
class TDtmNmPrdef : public QObject
{
    Q_OBJECT

public:
    explicit TDtmNmPrdef(QObject *owner);
    ~TDtmNmPrdef() override;

    // The projection headers, the window's main list.
    SClientDataSet *QryNmPrdef() const { return m_qryNmPrdef; }

    // Every dataset reaches the server through the window's connection.
    void SetRemoteServer(SDCOMConnection *connection);

    IDtmNmPrdefHost *Host() const { return m_host; }
    void SetHost(IDtmNmPrdefHost *host) { m_host = host; }

private:
    SClientDataSet *m_qryNmPrdef;
    IDtmNmPrdefHost *m_host = nullptr;
};
