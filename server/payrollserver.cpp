#include "payrollserver.h"

#include "engine.h"
#include "providers.h"
#include "servermethods.h"
#include "sqltext.h"
#include "whereclause.h"

#include "core/exceptions.h"

#include <algorithm>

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

PayrollServer::PayrollServer(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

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
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const SColumn &c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == columns.end())
            throw EServerError(QStringLiteral("Column '%1' not found").arg(key.column));
        const QString column = QStringLiteral("r.") + m_engine->quoteIdentifier(it->name);
        if (key.text)
            conditions.append(m_engine->textMatch(column, *it, bind(key.value.toString()), key.prefix,
                                                  request.caseInsensitive));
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

void PayrollServer::applyUpdates(const QString &providerName, const QString &table, const QList<SChange> &changes)
{
    const Provider &provider = FindProvider(providerName);
    if (!provider.table)
        throw EServerError(QStringLiteral("Provider '%1' takes no changes").arg(QLatin1String(provider.name)));
    const QString own = QLatin1String(provider.table);
    if (table.trimmed().compare(own, Qt::CaseInsensitive) != 0)
        throw EServerError(QStringLiteral("Provider '%1' writes table %2, not '%3'")
                               .arg(QLatin1String(provider.name), own, table));
    if (changes.isEmpty())
        return;
    const QList<SColumn> &stored = tableColumns(own);
    WriteTransaction tx(*m_engine);
    for (const SChange &change : changes)
        apply(own, stored, change);
}

void PayrollServer::apply(const QString &table, const QList<SColumn> &stored, const SChange &change)
{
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
        throw ERecordChanged(QStringLiteral("Record not found or changed by another user"));
}

void PayrollServer::call(const QString &method, QVariantList &args)
{
    CallServerMethod(*m_engine, method, args);
}
