#include "payrollserver.h"

#include "engine.h"
#include "providers.h"
#include "schema.h"
#include "servermethods.h"
#include "sqltext.h"
#include "whereclause.h"

#include "core/exceptions.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace {

// A NUL would end the text where PostgreSQL's client library and SQLite's
// text functions read it, and an unpaired surrogate has no UTF-8 form:
// either would store, or look for, a text other than the one given.
void refuseUnstorableText(const QString &what, const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return;
    const QString text = v.toString();
    if (text.contains(QChar(0)))
        throw EServerError(
            QStringLiteral("%1 holds a NUL character, which no text of the database can hold").arg(what));
    if (!QStringView(text).isValidUtf16())
        throw EServerError(QStringLiteral("%1 holds an incomplete character (an unpaired surrogate), which no text of "
                                          "the database can hold")
                               .arg(what));
}

void refuseUnstorableArguments(const SqlStatement &st)
{
    for (const QVariant &v : st.args)
        refuseUnstorableText(QStringLiteral("A value searched for"), v);
}

}  // namespace

PayrollServer::PayrollServer(std::unique_ptr<Engine> engine, const QString &user)
    : m_engine(std::move(engine)), m_history(*m_engine, user)
{}

PayrollServer::~PayrollServer() = default;

SqlStatement PayrollServer::listStatement(const SOpenRequest &request, bool &streams)
{
    const Provider &provider = FindProvider(request.provider);
    const QString text = provider.ownQuery ? QString::fromLatin1(provider.ownQuery) : request.commandText;
    const SqlText::NamedText &named = namedText(text, provider);
    SqlStatement st{named.text, SqlText::bindValues(named, request.params)};
    if (!request.where.isNone())
        st = WhereClause::append(*m_engine, st, resultColumns(st), request.where);
    refuseUnstorableArguments(st);
    streams = provider.streams;
    return st;
}

std::unique_ptr<ISCursor> PayrollServer::open(const SOpenRequest &request)
{
    bool streams = false;
    const SqlStatement st = listStatement(request, streams);
    if (streams)
        return m_engine->openCursor(st);
    return std::make_unique<RowsCursor>(m_engine->read(st));
}

// The list's statement, unchanged, numbered in the order it returns its
// rows: ROW_NUMBER() OVER () with no ordering of its own numbers the rows
// as the inner query yields them. The same text with the same arguments is
// planned as the list's cursor was, and both engines return the rows of one
// plan in one order (SQLite runs the inner query as a coroutine of its own;
// the PostgreSQL reader uses no parallel plans, whose rows come in any
// order), so the number is the list's row number. A query without ORDER BY
// that the engine plans otherwise, or rows written in between, cost the
// client more reading, never a wrong row: it compares every row it reads.
qint64 PayrollServer::locate(const SLocateRequest &request)
{
    bool streams = false;
    const SqlStatement list = listStatement(request.list, streams);
    const QList<SColumn> &columns = resultColumns(list);
    SqlStatement st;
    st.args = list.args;
    const auto bind = [&](const QVariant &v) {
        st.args.append(v);
        return m_engine->placeholder(int(st.args.size()));
    };
    QStringList conditions;
    for (const SLocateKey &key : request.keys) {
        const QString name = key.column.trimmed();
        const auto it = std::find_if(columns.begin(), columns.end(),
                                     [&](const SColumn &c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns.end())
            throw EServerError(QStringLiteral("Column '%1' not found").arg(key.column));
        const QString column = QStringLiteral("r.") + m_engine->quoteIdentifier(it->name);
        if (key.text)
            conditions.append(
                m_engine->textMatch(column, *it, bind(key.value.toString()), key.prefix, request.caseInsensitive));
        else if (!key.value.isValid() || key.value.isNull())
            conditions.append(column + QStringLiteral(" IS NULL"));
        else if (it->type == ftDateTime)
            conditions.append(m_engine->sameDateTime(column, bind(SqlText::canonical(ftDateTime, key.value))));
        else
            conditions.append(column + QStringLiteral(" = ") + bind(SqlText::canonical(ftUnknown, key.value)));
    }
    if (conditions.isEmpty())
        conditions.append(QStringLiteral("1 = 1"));
    // the line breaks end a trailing comment of the command text
    st.text = QStringLiteral("SELECT MIN(r.cnm_rn) FROM (SELECT ROW_NUMBER() OVER () AS cnm_rn, q.* FROM (\n")
              + list.text + QStringLiteral("\n) q) r WHERE ") + conditions.join(QLatin1String(" AND "));
    refuseUnstorableArguments(st);
    const SqlAnswer answer = m_engine->read(st);
    const QVariant first = answer.rows.isEmpty() ? QVariant() : answer.rows.first().value(0);
    if (!first.isValid() || first.isNull())
        return -1;
    return first.toLongLong() - 1;
}

void PayrollServer::beginSnapshot()
{
    m_engine->beginSnapshot();
}

void PayrollServer::endSnapshot()
{
    m_engine->endSnapshot();
}

QString PayrollServer::notice() const
{
    return m_engine->notice();
}

const SqlText::NamedText &PayrollServer::namedText(const QString &text, const Provider &provider)
{
    // keyed by the exact text: any other spelling is another statement
    auto it = m_texts.constFind(text);
    if (it != m_texts.constEnd())
        return *it;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        throw EServerError(QStringLiteral("Provider '%1' was sent no command text").arg(QLatin1String(provider.name)));
    // a client may build its texts without end: keep a bounded set
    if (m_texts.size() >= 256)
        m_texts.clear();
    // a key over raw data would change with that data
    QString key = text;
    if (!key.data_ptr().isMutable())
        key.detach();
    return *m_texts.insert(key, SqlText::parseNamed(*m_engine, SqlText::trimmedStatement(text)));
}

const QList<SColumn> &PayrollServer::resultColumns(const SqlStatement &st)
{
    auto it = m_results.constFind(st.text);
    if (it == m_results.constEnd())
        it = m_results.insert(st.text, m_engine->describe(st));
    return *it;
}

const QList<SColumn> &PayrollServer::tableColumns(const QString &table)
{
    const QString key = table.toUpper();
    auto it = m_tables.constFind(key);
    if (it == m_tables.constEnd()) {
        QList<SColumn> columns = m_engine->tableColumns(table);
        if (columns.isEmpty())
            throw EServerError(QStringLiteral("Table %1 does not exist").arg(table));
        it = m_tables.insert(key, std::move(columns));
    }
    return *it;
}

QString PayrollServer::writtenTable(const QString &providerName, const QString &table) const
{
    const Provider &provider = FindProvider(providerName);
    if (!provider.table)
        throw EServerError(QStringLiteral("Provider '%1' takes no changes").arg(QLatin1String(provider.name)));
    const QString own = QLatin1String(provider.table);
    if (table.trimmed().compare(own, Qt::CaseInsensitive) != 0)
        throw EServerError(
            QStringLiteral("Provider '%1' writes table %2, not '%3'").arg(QLatin1String(provider.name), own, table));
    return own;
}

void PayrollServer::applyUpdates(const QString &providerName, const QString &table, const QList<SChange> &changes)
{
    if (m_transaction != Transaction::None) {
        applyInTransaction(providerName, table, changes);
        return;
    }
    const QString own = writtenTable(providerName, table);
    if (changes.isEmpty())
        return;
    storeOnce([&] {
        // a copy: looking up a detail table may move what the cache holds
        const QList<SColumn> stored = tableColumns(own);
        WriteTransaction tx(*m_engine);
        for (const SChange &change : changes)
            apply(own, stored, change);
    });
}

// A batch whose connection broke off before its commit was sent is not
// stored (the server drops an open transaction with its connection): it runs
// once more on a new connection. One whose commit went unanswered is not
// sent again: the clerk is told, and posting the same row again is refused
// (an update's where clause no longer matches, an insert is a key
// violation) rather than applied twice.
void PayrollServer::storeOnce(const std::function<void()> &batch)
{
    for (int attempt = 0;; ++attempt) {
        try {
            batch();
            return;
        } catch (const EConnectionLost &e) {
            if (e.kind() == EConnectionLost::InDoubt)
                throw;
            if (e.kind() == EConnectionLost::Unreachable || attempt > 0)
                throw EConnectionLost(
                    e.Message() + QCoreApplication::translate("CNmPrdef", "; the change was not stored"), e.kind());
        }
    }
}

// The rows of the detail tables that share the deleted row's key columns,
// in the delete's transaction.
void PayrollServer::deleteDetails(const QString &table, const SChange &change)
{
    const QList<DetailTable> details = DetailTablesOf(table);
    if (details.isEmpty())
        return;
    const auto originalOf = [&](const char *name) -> QVariant {
        for (qsizetype i = 0; i < change.columns.size(); ++i)
            if (change.columns[i].trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return change.original.value(i);
        throw EServerError(
            QStringLiteral("A deleted row of table %1 lacks its column %2").arg(table, QLatin1String(name)));
    };
    for (const DetailTable &detail : details) {
        const QString detailTable = QLatin1String(detail.table);
        const QList<SColumn> &detailColumns = tableColumns(detailTable);
        SqlStatement st;
        QStringList where;
        for (const char *key : detail.keys) {
            const auto column = std::find_if(detailColumns.begin(), detailColumns.end(), [&](const SColumn &c) {
                return c.name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
            });
            if (column == detailColumns.end())
                throw EServerError(
                    QStringLiteral("Column '%1' is not a column of table %2").arg(QLatin1String(key), detailTable));
            const QVariant v = originalOf(key);
            const QString name = m_engine->quoteIdentifier(column->name);
            if (!v.isValid() || v.isNull()) {
                where.append(name + QStringLiteral(" IS NULL"));
                continue;
            }
            st.args.append(SqlText::forColumn(*column, v));
            where.append(name + QStringLiteral(" = ") + m_engine->placeholder(int(st.args.size())));
        }
        st.text = QStringLiteral("DELETE FROM %1 WHERE %2").arg(detailTable, where.join(QLatin1String(" AND ")));
        m_history.deleteRecorded(detailTable, detailColumns, st);
    }
}

namespace {
const char *const kTransactionEnded = "The transaction was rolled back after an error: none of its changes were stored";
const char *const kTransactionLost =
    "The transaction ended with the connection to the database: none of its changes were stored";
}  // namespace

void PayrollServer::beginTransaction()
{
    if (m_transaction != Transaction::None)
        throw EServerError(QStringLiteral("A transaction is already open"));
    m_engine->begin();
    m_transaction = Transaction::Open;
}

void PayrollServer::checkTransactionHeld()
{
    if (m_engine->inTransaction())
        return;
    m_engine->rollback();
    m_transaction = Transaction::Failed;
    throw EServerError(QLatin1String(kTransactionLost));
}

void PayrollServer::applyInTransaction(const QString &providerName, const QString &table, const QList<SChange> &changes)
{
    if (m_transaction == Transaction::Failed)
        throw EServerError(QLatin1String(kTransactionEnded));
    checkTransactionHeld();
    // any refusal ends it, a change the server would not even try included
    try {
        const QString own = writtenTable(providerName, table);
        if (changes.isEmpty())
            return;
        const QList<SColumn> &stored = tableColumns(own);
        for (const SChange &change : changes)
            apply(own, stored, change);
    } catch (...) {
        // PostgreSQL refuses everything after a failed statement; SQLite
        // would go on and store the rest: both end here, with nothing
        m_transaction = Transaction::Failed;
        m_engine->rollback();
        throw;
    }
}

void PayrollServer::commitTransaction()
{
    const Transaction was = std::exchange(m_transaction, Transaction::None);
    if (was == Transaction::None)
        throw EServerError(QStringLiteral("No transaction is open"));
    if (was == Transaction::Failed)
        throw EServerError(QLatin1String(kTransactionEnded));
    if (!m_engine->inTransaction()) {
        m_engine->rollback();
        throw EServerError(QLatin1String(kTransactionLost));
    }
    // a failed commit rolls back and raises
    m_engine->commit();
}

void PayrollServer::rollbackTransaction()
{
    const Transaction was = std::exchange(m_transaction, Transaction::None);
    if (was == Transaction::Open)
        m_engine->rollback();
}

bool PayrollServer::insertByPlan(const QString &table, const SChange &change)
{
    const InsertPlan &plan = m_insertPlan;
    if (change.kind != SChange::Insert || plan.text.isEmpty() || plan.table != table || plan.names != change.columns
        || change.values.size() < plan.columns.size())
        return false;
    SqlStatement st{plan.text, {}};
    st.args.reserve(plan.columns.size());
    for (qsizetype i = 0; i < plan.columns.size(); ++i)
        st.args.append(SqlText::forColumn(plan.columns[i], change.values[i]));
    m_engine->execute(st);
    m_history.recordInsert(table, plan.columns, change.values);
    return true;
}

void PayrollServer::apply(const QString &table, const QList<SColumn> &stored, const SChange &change)
{
    if (insertByPlan(table, change))
        return;
    QList<const SColumn *> columns;
    for (const QString &name : change.columns) {
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const SColumn &c) {
            return c.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (it == stored.end())
            throw EServerError(QStringLiteral("Column '%1' is not a column of table %2").arg(name, table));
        if (columns.contains(&*it))
            throw EServerError(QStringLiteral("Column '%1' is given twice").arg(name));
        columns.append(&*it);
    }
    if (columns.isEmpty())
        throw EServerError(QStringLiteral("A change of table %1 names no column").arg(table));
    const bool hasValues = change.kind != SChange::Delete;
    const bool hasOriginal = change.kind != SChange::Insert;
    if ((hasValues && change.values.size() < columns.size())
        || (hasOriginal && change.original.size() < columns.size()))
        throw EServerError(QStringLiteral("A change of table %1 lacks values for its columns").arg(table));

    SqlStatement st;
    auto bind = [&](const SColumn &c, const QVariant &v) {
        st.args.append(SqlText::forColumn(c, v));
        return m_engine->placeholder(int(st.args.size()));
    };
    QStringList names;
    for (const SColumn *c : columns)
        names.append(m_engine->quoteIdentifier(c->name));

    if (change.kind == SChange::Insert) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            refuseUnstorableText(QStringLiteral("The text for column %1").arg(change.columns[i].trimmed()),
                                 change.values[i]);
            marks.append(bind(*columns[i], change.values[i]));
        }
        st.text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        m_engine->execute(st);
        m_history.recordChange(table, columns, change);
        m_insertPlan = {table, change.columns, {}, st.text};
        for (const SColumn *c : std::as_const(columns))
            m_insertPlan.columns.append(*c);
        return;
    }

    QStringList sets;
    if (change.kind == SChange::Update)
        for (qsizetype i = 0; i < columns.size(); ++i) {
            refuseUnstorableText(QStringLiteral("The text for column %1").arg(change.columns[i].trimmed()),
                                 change.values[i]);
            sets.append(names[i] + QStringLiteral(" = ") + bind(*columns[i], change.values[i]));
        }
    // every original value finds the row: one changed meanwhile matches none.
    // Nulls are asked for as such, so the text depends on where they are.
    QStringList where;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant &v = change.original[i];
        if (!v.isValid() || v.isNull())
            where.append(names[i] + QStringLiteral(" IS NULL"));
        else if (columns[i]->type == ftDateTime)
            where.append(m_engine->sameDateTime(names[i], bind(*columns[i], v)));
        else
            where.append(names[i] + QStringLiteral(" = ") + bind(*columns[i], v));
    }
    if (change.kind == SChange::Update)
        st.text = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(table, sets.join(QLatin1String(", ")), where.join(QLatin1String(" AND ")));
    else
        st.text = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QLatin1String(" AND ")));
    if (m_engine->execute(st) == 0)
        refuseAsChanged(table, columns, change);
    m_history.recordChange(table, columns, change);
    if (change.kind == SChange::Delete)
        deleteDetails(table, change);
}

// The refusal of a change whose row no longer matches, with that row as it
// is stored now, read by the table's key from the change's original values.
void PayrollServer::refuseAsChanged(const QString &table, const QList<const SColumn *> &columns, const SChange &change)
{
    const QString message = QCoreApplication::translate("CNmPrdef", "Record not found or changed by another user");
    const TableDef *def = FindTable(table);
    if (!def || def->key.isEmpty())
        throw ERecordChanged(message);
    SqlStatement st;
    QStringList names, where;
    for (const SColumn *c : columns)
        names.append(m_engine->quoteIdentifier(c->name));
    for (const QString &key : def->key) {
        const auto at = std::find_if(columns.begin(), columns.end(),
                                     [&](const SColumn *c) { return c->name.compare(key, Qt::CaseInsensitive) == 0; });
        if (at == columns.end())
            throw ERecordChanged(message);
        const QVariant &v = change.original[at - columns.begin()];
        if (!v.isValid() || v.isNull())
            throw ERecordChanged(message);
        st.args.append(SqlText::forColumn(**at, v));
        where.append(m_engine->quoteIdentifier((*at)->name) + QStringLiteral(" = ")
                     + m_engine->placeholder(int(st.args.size())));
    }
    st.text = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                  .arg(names.join(QLatin1String(", ")), table, where.join(QLatin1String(" AND ")));
    SqlAnswer now;
    try {
        now = m_engine->query(st);
    } catch (const EConnectionLost &) {
        throw;
    } catch (const Exception &) {
        throw ERecordChanged(message);
    }
    if (now.rows.isEmpty())
        throw ERecordChanged(message, ERecordChanged::Gone);
    throw ERecordChanged(message, ERecordChanged::Found, now.rows.first());
}

void PayrollServer::call(const QString &method, QVariantList &args)
{
    CallServerMethod(*m_engine, method, args);
}
