#include "changehistory.h"

#include "engine.h"
#include "schema.h"
#include "sqltext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const char *const kHeaderKey[] = {"COD_EMPR", "COD_EMPL", "NRO_CONT"};

}  // namespace

ChangeHistory::ChangeHistory(Engine &engine, QString user) : m_engine(engine), m_user(std::move(user).trimmed()) {}

bool ChangeHistory::Records(const QString &table)
{
    for (const char *name : {"NM_PRDEF", "NM_PRNOV", "NM_PRPAN"})
        if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonValue ChangeHistory::Text(const SColumn &column, const QVariant &value)
{
    const QVariant v = SqlText::forColumn(column, value);
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return QString::number(d);
        // 1001 and 1001.0 are one value; no exponent, no locale
        return QString::number(d, 'f', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        return SqlText::dateTimeText(v.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray().toBase64());
    default:
        return v.toString();
    }
}

void ChangeHistory::recordChange(const QString &table, const QList<const SColumn *> &columns, const SChange &change)
{
    if (!Records(table))
        return;
    switch (change.kind) {
    case SChange::Insert:
        write(u'I', table, columns, nullptr, &change.values);
        break;
    case SChange::Update:
        write(u'U', table, columns, &change.original, &change.values);
        break;
    case SChange::Delete:
        write(u'D', table, columns, &change.original, nullptr);
        break;
    }
}

void ChangeHistory::recordInsert(const QString &table, const QList<SColumn> &columns, const SRow &values)
{
    if (!Records(table))
        return;
    QList<const SColumn *> named;
    named.reserve(columns.size());
    for (const SColumn &c : columns)
        named.append(&c);
    write(u'I', table, named, nullptr, &values);
}

qint64 ChangeHistory::deleteRecorded(const QString &table, const QList<SColumn> &stored, const SqlStatement &remove)
{
    if (!Records(table))
        return m_engine.execute(remove);
    // the rows as the delete itself removed them: none slips in between
    const SqlAnswer gone = m_engine.query({remove.text + QStringLiteral(" RETURNING *"), remove.args});
    QList<const SColumn *> columns;
    for (const SColumn &answered : gone.columns) {
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const SColumn &c) {
            return c.name.compare(answered.name, Qt::CaseInsensitive) == 0;
        });
        columns.append(it == stored.end() ? &answered : &*it);
    }
    for (const SRow &row : gone.rows)
        write(u'D', table, columns, &row, nullptr);
    return gone.rows.size();
}

void ChangeHistory::write(QChar operation, const QString &table, const QList<const SColumn *> &columns,
                          const SRow *before, const SRow *after)
{
    const auto textOf = [&](const SRow *row, qsizetype i) {
        return row && i < row->size() ? Text(*columns[i], row->at(i)) : QJsonValue(QJsonValue::Null);
    };
    const auto indexOf = [&](QLatin1String name) -> qsizetype {
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns[i]->name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };

    QJsonObject changed;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QJsonValue was = textOf(before, i);
        const QJsonValue now = textOf(after, i);
        if (was != now)
            changed.insert(columns[i]->name.trimmed().toUpper(), QJsonArray{was, now});
    }
    // an update that stored the values already there changed nothing
    if (operation == u'U' && changed.isEmpty())
        return;

    // the key as the row is known after the change; a delete's as it was
    const SRow *identified = after ? after : before;
    QStringList key;
    const TableDef *def = FindTable(table);
    for (const QString &name : def ? def->key : QStringList()) {
        const qsizetype i = indexOf(QLatin1String(name.toLatin1()));
        const QJsonValue v = i < 0 ? QJsonValue(QJsonValue::Null) : textOf(identified, i);
        key.append(name + u'=' + (v.isNull() ? QStringLiteral("null") : v.toString()));
    }

    SqlStatement st;
    QStringList names, marks;
    const auto bind = [&](const char *name, const QVariant &v) {
        names.append(QLatin1String(name));
        st.args.append(v);
        marks.append(m_engine.placeholder(int(st.args.size())));
    };
    bind("HIS_FECH", QDateTime::currentDateTime());
    bind("COD_USUA", m_user.isEmpty() ? QVariant() : QVariant(m_user));
    bind("HIS_OPER", QString(operation));
    bind("HIS_TABL", table.trimmed().toUpper());
    for (const char *name : kHeaderKey) {
        const qsizetype i = indexOf(QLatin1String(name));
        bind(name, i < 0 ? QVariant() : SqlText::forColumn(*columns[i], identified->value(i)));
    }
    bind("HIS_CLAV", key.join(QLatin1String(", ")));
    bind("HIS_CAMB", QString::fromUtf8(QJsonDocument(changed).toJson(QJsonDocument::Compact)));
    st.text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(ChangeHistoryTable(), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    m_engine.execute(st);
}
