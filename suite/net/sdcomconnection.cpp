/*
 * Passes each request of the datasets to the one server object the connection owns, counting it on
 * the way, and keeps the client's view of the open transaction. Open() replaces the server and
 * Close() drops it; between them, calls go through server(), which raises when there is none. Work
 * that must wait for a transaction's outcome is queued and run by the commit or rollback.
 * STransaction and SReadSnapshot tie the begin and end calls to a scope.
 */
#include "sdcomconnection.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "core/wipestring.h"
#include "session/globals.h"

#include <QScopeGuard>

#include <exception>
#include <utility>

// The answer to an open travels with its first packet, so a lookup that
// fits in one packet costs one request; every further packet costs one more.
class SDCOMConnection::CountingCursor : public ISCursor
{
public:
    // Keeps a reference to the connection's counter, so a cursor must not outlive the connection
    // that opened it.
    CountingCursor(std::unique_ptr<ISCursor> inner, qint64 &requests) : m_inner(std::move(inner)), m_requests(requests)
    {}
    const QList<SColumn> &columns() const override { return m_inner->columns(); }
    bool fetch(int max, QList<SRow> &out) override
    {
        // The first fetch is already paid for by OpenProvider: an answer read in three fetches
        // adds 1 for the open and 2 here, 3 in all.
        if (m_first)
            m_first = false;
        else
            ++m_requests;
        return m_inner->fetch(max, out);
    }

private:
    std::unique_ptr<ISCursor> m_inner;
    qint64 &m_requests;
    bool m_first = true;
};

SDCOMConnection::SDCOMConnection(QObject *parent) : QObject(parent) {}

SDCOMConnection::~SDCOMConnection() = default;

void SDCOMConnection::Open()
{
    SConnectionParams p;
    p.protocol = gStProtocolo;
    p.alias = gStAliasCnx;
    p.server = gStParSrv;
    p.user = gStParUsu;
    p.password = gStParPas;
    // The guard clears this copy of the password even when Open(p) raises.
    const auto wipe = qScopeGuard([&p] { WipeString(p.password); });
    Open(p);
}

void SDCOMConnection::Open(const SConnectionParams &params)
{
    // The old server goes first, so a failed connect leaves the object disconnected, not on its
    // former server.
    Close();
    SysUtils::PinLocalTimeZone();
    m_server = CreateAppServer(params);
}

void SDCOMConnection::Close()
{
    // a transaction does not outlive its connection: closing drops it
    m_inTransaction = false;
    // Waiting actions are discarded here without being run.
    m_endActions.clear();
    m_server.reset();
}

IAppServer &SDCOMConnection::server()
{
    if (!m_server)
        throw EServerError(QStringLiteral("%1: not connected to the application server")
                               .arg(objectName().isEmpty() ? QStringLiteral("Connection") : objectName()));
    return *m_server;
}

std::unique_ptr<ISCursor> SDCOMConnection::OpenProvider(const SOpenRequest &request)
{
    IAppServer &s = server();
    // Counted before the call, so a request the server refuses still counts.
    ++m_requests;
    return std::make_unique<CountingCursor>(s.open(request), m_requests);
}

void SDCOMConnection::ApplyUpdates(const QString &provider, const QString &table, const QList<SChange> &changes)
{
    IAppServer &s = server();
    ++m_requests;
    s.applyUpdates(provider, table, changes);
}

qint64 SDCOMConnection::Locate(const SLocateRequest &request)
{
    IAppServer &s = server();
    ++m_requests;
    return s.locate(request);
}

void SDCOMConnection::CallMethod(const QString &method, QVariantList &args)
{
    IAppServer &s = server();
    ++m_requests;
    s.call(method, args);
}

void SDCOMConnection::BeginSnapshot()
{
    IAppServer &s = server();
    ++m_requests;
    s.beginSnapshot();
}

void SDCOMConnection::EndSnapshot()
{
    IAppServer &s = server();
    ++m_requests;
    s.endSnapshot();
}

void SDCOMConnection::BeginTransaction()
{
    if (m_inTransaction)
        throw EServerError(QStringLiteral("A transaction is already open"));
    IAppServer &s = server();
    ++m_requests;
    s.beginTransaction();
    // Set only after the server accepted, so a refused begin leaves no transaction to end.
    m_inTransaction = true;
}

void SDCOMConnection::CommitTransaction()
{
    IAppServer &s = server();
    if (!m_inTransaction)
        throw EServerError(QStringLiteral("No transaction is open"));
    // Cleared before the server is asked: a failed commit also ends the transaction, and an end
    // action may already begin a new one.
    m_inTransaction = false;
    ++m_requests;
    try {
        s.commitTransaction();
    } catch (...) {
        // the server rolled it back: the waiting actions find nothing stored
        try {
            // Errors of the actions are swallowed so that the commit's own error reaches the
            // caller.
            runEndActions();
        } catch (...) {
        }
        throw;
    }
    runEndActions();
}

void SDCOMConnection::RollbackTransaction()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (m_server) {
        ++m_requests;
        try {
            m_server->rollbackTransaction();
        } catch (...) {
            // a lost connection rolls back too; the actions still learn the end
            try {
                runEndActions();
            } catch (...) {
            }
            throw;
        }
    }
    runEndActions();
}

void SDCOMConnection::WhenTransactionEnds(QObject *owner, std::function<void()> action)
{
    if (!m_inTransaction)
        throw EServerError(QStringLiteral("No transaction is open"));
    // One action per owner, so an owner that sends many changes in one transaction is told once.
    for (const EndAction &a : std::as_const(m_endActions))
        if (a.owner == owner)
            return;
    m_endActions.append({owner, std::move(action)});
}

void SDCOMConnection::runEndActions()
{
    // The list is emptied before anything runs, so an action that queues another for a new
    // transaction neither disturbs this loop nor is lost.
    const QList<EndAction> actions = std::exchange(m_endActions, {});
    std::exception_ptr first;
    for (const EndAction &a : actions) {
        if (!a.owner)
            continue;
        try {
            a.action();
        } catch (...) {
            // Later failures are dropped; a failing action does not keep the following ones from
            // running.
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

STransaction::STransaction(SDCOMConnection *connection) : m_connection(connection)
{
    m_connection->BeginTransaction();
}

STransaction::~STransaction()
{
    if (!m_open || !m_connection)
        return;
    // unwinding already carries the error worth telling
    try {
        m_connection->RollbackTransaction();
    } catch (...) {
    }
}

void STransaction::Commit()
{
    if (!m_open || !m_connection)
        throw EServerError(QStringLiteral("No transaction is open"));
    // Cleared before the call, so that if the commit raises, the destructor does not attempt a
    // rollback as well.
    m_open = false;
    m_connection->CommitTransaction();
}

void STransaction::Rollback()
{
    if (!m_open || !m_connection)
        return;
    m_open = false;
    m_connection->RollbackTransaction();
}

SReadSnapshot::SReadSnapshot(SDCOMConnection *connection)
{
    if (connection && connection->Connected()) {
        connection->BeginSnapshot();
        // Stored only once the snapshot has begun, so the destructor ends only what was started.
        // The pointer is a plain one: the connection must outlive this object.
        m_connection = connection;
    }
}

SReadSnapshot::~SReadSnapshot()
{
    if (!m_connection || !m_connection->Connected())
        return;
    // ending a read loses nothing: a failure here has no one to tell
    try {
        m_connection->EndSnapshot();
    } catch (const std::exception &) {
    }
}
