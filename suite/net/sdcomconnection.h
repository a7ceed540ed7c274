#pragma once

#include "appserver.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The window's connection to the module's remote data module. Every dataset
// reaches the server through it; it counts the requests it sends, so the
// cost of an operation can be measured.
class SDCOMConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ServerGUID READ ServerGUID WRITE SetServerGUID)
    Q_PROPERTY(QString ServerName READ ServerName WRITE SetServerName)
    Q_PROPERTY(bool Connected READ Connected)

public:
    explicit SDCOMConnection(QObject *parent = nullptr);
    ~SDCOMConnection() override;

    QString ServerGUID() const { return m_serverGuid; }
    void SetServerGUID(const QString &g) { m_serverGuid = g; }
    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString &n) { m_serverName = n; }
    bool Connected() const { return m_server != nullptr; }

    // Connects with the parameters the load call left in the session
    // globals (protocol, alias, server, user, password).
    Q_INVOKABLE void Open();
    void Open(const SConnectionParams &params);
    Q_INVOKABLE void Close();

    std::unique_ptr<ISCursor> OpenProvider(const SOpenRequest &request);
    void ApplyUpdates(const QString &provider, const QString &table, const QList<SChange> &changes);
    // The index of the first row of the list matching the keys; -1: none.
    qint64 Locate(const SLocateRequest &request);
    // The late-bound server object's methods.
    void CallMethod(const QString &method, QVariantList &args);
    // The reads between the two see one state of the data; see SReadSnapshot.
    void BeginSnapshot();
    void EndSnapshot();
    // The changes sent between the two are stored together or not at all;
    // see STransaction.
    void BeginTransaction();
    // Raises when the transaction could not be stored; nothing of it was.
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return m_inTransaction; }
    // Runs the action once when the open transaction ends, committed or
    // rolled back, after the server knows how it ended: what was sent in it
    // is then stored or gone. An owner's first action of a transaction is
    // the one kept; an owner destroyed meanwhile is skipped. Raises when no
    // transaction is open.
    void WhenTransactionEnds(QObject *owner, std::function<void()> action);

    // What the server asks the clerk to be told once after connecting.
    QString Notice() const { return m_server ? m_server->notice() : QString(); }

    qint64 RequestCount() const { return m_requests; }
    void ResetRequestCount() { m_requests = 0; }

private:
    class CountingCursor;
    IAppServer &server();
    // The actions waiting for the transaction's end, in the order given;
    // the first failure is raised once every one has run.
    void runEndActions();

    struct EndAction
    {
        QPointer<QObject> owner;
        std::function<void()> action;
    };

    QString m_serverGuid;
    QString m_serverName;
    std::unique_ptr<IAppServer> m_server;
    qint64 m_requests = 0;
    bool m_inTransaction = false;
    QList<EndAction> m_endActions;
};

// One transaction of the server for the changes sent while it lives: Commit
// stores them all; leaving the scope without it, by an error or a return,
// rolls them back, so a load cut short stores nothing.
class STransaction
{
public:
    explicit STransaction(SDCOMConnection *connection);
    ~STransaction();
    STransaction(const STransaction &) = delete;
    STransaction &operator=(const STransaction &) = delete;

    // Raises when the changes could not be stored; none of them are.
    void Commit();
    // Ends it storing nothing; raises what the actions waiting for its end raise.
    void Rollback();

private:
    QPointer<SDCOMConnection> m_connection;
    bool m_open = true;
};

// Reads in one state of the data, from here to the end of the scope, as a
// report's pages or a workbook's sheets need them. Without a connected
// server it does nothing.
class SReadSnapshot
{
public:
    explicit SReadSnapshot(SDCOMConnection *connection);
    ~SReadSnapshot();
    SReadSnapshot(const SReadSnapshot &) = delete;
    SReadSnapshot &operator=(const SReadSnapshot &) = delete;

private:
    SDCOMConnection *m_connection = nullptr;
};
