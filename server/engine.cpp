/*
 * Chooses the SQLite or PostgreSQL engine from the connection's protocol and holds behaviour the
 * two can share. WriteTransaction begins in its constructor and decides in its destructor between
 * commit and rollback, so its scope is the transaction. RowsCursor hands out an answer already in
 * memory, piece by piece.
 */
#include "engine.h"

#include "pgengine.h"
#include "sqliteengine.h"

#include "core/exceptions.h"

#include <QCoreApplication>
#include <exception>

std::unique_ptr<Engine> Engine::open(const SConnectionParams &params, Mode mode)
{
    // Blanks and case are ignored, so " SQLite " is accepted.
    const QString protocol = params.protocol.trimmed().toLower();
    if (protocol == QLatin1String("sqlite"))
        return std::make_unique<SqliteEngine>(params, mode);
    if (protocol == QLatin1String("postgresql"))
        return std::make_unique<PgEngine>(params, mode);
    throw EServerError(QStringLiteral("Unknown connection protocol '%1'").arg(params.protocol));
}

QString LockWaitMessage()
{
    return QCoreApplication::translate("CNmPrdef", "Another user is changing this record; try again in a moment");
}

QString Engine::columnType(const SColumn &c) const
{
    switch (c.type) {
    case ftSmallint:
        return QStringLiteral("SMALLINT");
    case ftInteger:
        return QStringLiteral("INTEGER");
    case ftFloat:
        return QStringLiteral("DOUBLE PRECISION");
    case ftString:
        // a text of no stated size is a text of any size
        return c.size > 0 ? QStringLiteral("VARCHAR(%1)").arg(c.size) : QStringLiteral("TEXT");
    case ftFixedChar:
        return fixedCharType(c.size);
    case ftDateTime:
        return QStringLiteral("TIMESTAMP");
    case ftBlob:
        return blobType();
    case ftUnknown:
        break;
    }
    return QStringLiteral("TEXT");
}

QString Engine::quoteIdentifier(const QString &name) const
{
    QString quoted = name;
    // An embedded quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

WriteTransaction::WriteTransaction(Engine &engine) : m_engine(engine), m_uncaught(std::uncaught_exceptions())
{
    m_engine.begin();
}

WriteTransaction::~WriteTransaction() noexcept(false)
{
    // Compared with the count at the start, not with zero, so a transaction opened during
    // unwinding can still commit.
    if (std::uncaught_exceptions() > m_uncaught) {
        try {
            m_engine.rollback();
        } catch (...) {
            // the first error is the one worth reporting
        }
        return;
    }
    // A failed commit throws from here, hence noexcept(false).
    m_engine.commit();
}

bool RowsCursor::fetch(int max, QList<SRow> &out)
{
    // a keyed read's answer usually goes whole into an empty packet
    if (m_next == 0 && out.isEmpty() && max >= m_answer.rows.size()) {
        out.swap(m_answer.rows);
        m_answer.rows.clear();
        return false;
    }
    // Five rows with max 2 give 2, 2 and 1, returning true, true, false. A negative max takes
    // none.
    const qsizetype end = std::min<qsizetype>(m_answer.rows.size(), m_next + std::max(max, 0));
    for (; m_next < end; ++m_next)
        out.append(std::move(m_answer.rows[m_next]));
    if (m_next >= m_answer.rows.size()) {
        m_answer.rows.clear();
        return false;
    }
    return true;
}
