/*
 * Writes a history row for each row inserted, updated or deleted in the tables that Records()
 * accepts. recordChange(), recordInsert() and deleteRecorded() all end in write(), which takes the
 * row before and the row after, either of which may be missing. It compares them column by column
 * through Text(), stores the differences as JSON beside the row's key, and skips an update that
 * changed nothing. Throughout, a null QString means a null value and an empty one means empty
 * text.
 */
#include "changehistory.h"

#include "engine.h"
#include "schema.h"
#include "sqltext.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

// These values also get columns of their own in the history row. Their order must match the column
// list of the INSERT in write().
const char *const kHeaderKey[] = {"COD_EMPR", "COD_EMPL", "NRO_CONT"};

// A JSON string or null, as RFC 8259 writes it. By hand: a load records
// thousands of rows, and a document built value by value costs more than
// the insert of the row it describes.
void appendJson(QString &out, const QString &text)
{
    if (text.isNull()) {
        out += QLatin1String("null");
        return;
    }
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

}  // namespace

ChangeHistory::ChangeHistory(Engine &engine, QString user) : m_engine(engine), m_user(std::move(user).trimmed()) {}

bool ChangeHistory::Records(const QString &table)
{
    for (const char *name : {"NM_PRDEF", "NM_PRNOV", "NM_PRPAN"})
        if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The form in which write() compares and stores a value. Old and new values are both converted for
// the same column first, so the comparison does not rest on the type each arrived in.
QString ChangeHistory::Text(const SColumn &column, const QVariant &value)
{
    const QVariant v = SqlText::forColumn(column, value);
    if (!v.isValid() || v.isNull())
        return {};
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
    default: {
        // In Qt 6 a QVariant holding a null QString is not null itself, so it can pass the test
        // above and arrive here.
        QString s = v.toString();
        // an empty text is a value, not a null
        return s.isNull() ? QStringLiteral("") : s;
    }
    }
}

// Columns and values are matched by position. An insert has no old row and a delete no new one,
// which write() reads as all nulls.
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

// Returns the number of rows deleted. For a recorded table a clause is appended to remove.text, so
// that text must not end in a semicolon or have a RETURNING clause already.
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
        // The stored definition is preferred because Text() converts by it; the answered one
        // serves when the name is not found. The order must stay that of gone.columns, since row
        // values are read by position.
        columns.append(it == stored.end() ? &answered : &*it);
    }
    for (const SRow &row : gone.rows)
        write(u'D', table, columns, &row, nullptr);
    return gone.rows.size();
}

void ChangeHistory::write(QChar operation, const QString &table, const QList<const SColumn *> &columns,
                          const SRow *before, const SRow *after)
{
    // A missing row, or a position past the end of a row, reads as null.
    const auto textOf = [&](const SRow *row, qsizetype i) {
        return row && i < row->size() ? Text(*columns[i], row->at(i)) : QString();
    };
    const auto indexOf = [&](QLatin1String name) -> qsizetype {
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns[i]->name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };

    // {"COLUMN": [old, new], ...} in the table's order, changed columns only
    QString changed;
    changed.reserve(64 * columns.size());
    changed += u'{';
    bool any = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString was = textOf(before, i);
        const QString now = textOf(after, i);
        // QString compares null and empty as equal, so nullness is tested too: a change from null
        // to empty text is kept as [null,""]. Columns left null by an insert are skipped, as both
        // sides are null.
        if (was.isNull() == now.isNull() && was == now)
            continue;
        if (any)
            changed += u',';
        any = true;
        appendJson(changed, columns[i]->name.trimmed().toUpper());
        changed += u":[";
        appendJson(changed, was);
        changed += u',';
        appendJson(changed, now);
        changed += u']';
    }
    changed += u'}';
    // an update that stored the values already there changed nothing
    if (operation == u'U' && !any)
        return;

    // the key as the row is known after the change; a delete's as it was
    const SRow *identified = after ? after : before;
    QStringList key;
    const TableDef *def = FindTable(table);
    // A table without a definition gets an empty key text. A key column absent from columns is
    // written as null, so two parts may read A=1, B=null.
    for (const QString &name : def ? def->key : QStringList()) {
        // QLatin1String only points at these bytes, so latin must live until indexOf() returns.
        const QByteArray latin = name.toLatin1();
        const qsizetype i = indexOf(QLatin1String(latin));
        const QString v = i < 0 ? QString() : textOf(identified, i);
        key.append(name + u'=' + (v.isNull() ? QStringLiteral("null") : v));
    }

    SqlStatement st;
    st.args.reserve(10);
    // Local time of this process, read for each row, so rows of one delete can differ slightly.
    // The arguments from here on must follow the order of the INSERT's column list.
    st.args.append(QDateTime::currentDateTime());
    st.args.append(m_user.isEmpty() ? QVariant() : QVariant(m_user));
    st.args.append(QString(operation));
    st.args.append(table.trimmed().toUpper());
    for (const char *name : kHeaderKey) {
        const qsizetype i = indexOf(QLatin1String(name));
        st.args.append(i < 0 ? QVariant() : SqlText::forColumn(*columns[i], identified->value(i)));
    }
    st.args.append(key.join(QLatin1String(", ")));
    st.args.append(changed);
    // Built on the first write and then reused: each write passes the same nine arguments, so one
    // text fits them all.
    if (m_insertText.isEmpty()) {
        QStringList marks;
        for (int n = 1; n <= st.args.size(); ++n)
            marks.append(m_engine.placeholder(n));
        m_insertText = QStringLiteral("INSERT INTO %1 (HIS_FECH, COD_USUA, HIS_OPER, HIS_TABL, COD_EMPR, COD_EMPL, "
                                      "NRO_CONT, HIS_CLAV, HIS_CAMB) VALUES (%2)")
                           .arg(ChangeHistoryTable(), marks.join(QLatin1String(", ")));
    }
    st.text = m_insertText;
    m_engine.execute(st);
}
