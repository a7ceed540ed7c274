/*
 * Lets a test fill a FakeState with tables, connect through ConnectFake and read back what the
 * client sent. Each open is recorded and answered from the provider's table by a cursor; applied
 * changes are only recorded, never written to the rows. The state is held by reference, so it has
 * to outlive the connection.
 */
#pragma once

// An application server held in memory, for widget tests that need rows
// and a record of what was sent, not an engine.
#include "core/exceptions.h"
#include "net/appserver.h"
#include "net/sdcomconnection.h"

#include <QHash>

struct FakeTable
{
    QList<SColumn> columns;
    QList<SRow> rows;
};

struct FakeState
{
    QHash<QString, FakeTable> providers;  // upper-cased provider name
    QList<SOpenRequest> opens;
    QList<SChange> changes;
    QString refuseNextApply;  // raised by the next applyUpdates
};

class FakeServer : public IAppServer
{
public:
    explicit FakeServer(FakeState &state) : m_state(state) {}

    std::unique_ptr<ISCursor> open(const SOpenRequest &request) override
    {
        // Recorded before the lookup, so a request for an unknown provider is logged too.
        m_state.opens.append(request);
        const auto it = m_state.providers.constFind(request.provider.toUpper());
        if (it == m_state.providers.constEnd())
            throw EServerError(QStringLiteral("Unknown provider '%1'").arg(request.provider));
        // The cursor gets its own copy of the table, so later edits to the state do not reach it.
        return std::make_unique<Cursor>(*it);
    }

    void applyUpdates(const QString &, const QString &, const QList<SChange> &changes) override
    {
        if (!m_state.refuseNextApply.isEmpty()) {
            const QString message = m_state.refuseNextApply;
            // Cleared before the throw, so the refusal works once and the next call is recorded.
            m_state.refuseNextApply.clear();
            throw EKeyViolation(message);
        }
        m_state.changes.append(changes);
    }

    void call(const QString &method, QVariantList &) override
    {
        throw EServerError(QStringLiteral("Unknown server method '%1'").arg(method));
    }

private:
    class Cursor : public ISCursor
    {
    public:
        explicit Cursor(FakeTable t) : m_table(std::move(t)) {}
        const QList<SColumn> &columns() const override { return m_table.columns; }
        bool fetch(int max, QList<SRow> &out) override
        {
            while (max-- > 0 && m_next < m_table.rows.size())
                out.append(m_table.rows[m_next++]);
            // True while rows remain: five rows read with max 2 give true, true, false.
            return m_next < m_table.rows.size();
        }

    private:
        FakeTable m_table;
        qsizetype m_next = 0;
    };

    FakeState &m_state;
};

// Connects conn to a fake server over state.
inline void ConnectFake(SDCOMConnection &conn, FakeState &state)
{
    SetAppServerFactory([&state](const SConnectionParams &) { return std::make_unique<FakeServer>(state); });
    conn.Open(SConnectionParams{});
}
