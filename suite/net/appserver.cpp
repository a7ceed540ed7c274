/*
 * Holds the parts of the server interface that depend on no particular server: a process-wide
 * factory, the joining of conditions, key matching and a fallback search. A factory has to be
 * registered before CreateAppServer can succeed. The fallback search reads a subclass's own open()
 * and judges rows with SLocateMatches. Beginning or committing a transaction raises unless a
 * subclass overrides it.
 */
#include "appserver.h"

#include "../core/exceptions.h"
#include "../core/sysutils.h"

namespace {
AppServerFactory &factory()
{
    static AppServerFactory f;
    return f;
}
}  // namespace

SExpr SExpr::both(SExpr a, SExpr b)
{
    if (a.isNone())
        return b;
    if (b.isNone())
        return a;
    // Conditions nest rather than flatten: joining (a AND b) with c gives And(And(a, b), c), one
    // logical level deeper.
    return {And, {}, {}, {std::move(a), std::move(b)}};
}

void SetAppServerFactory(AppServerFactory f)
{
    factory() = std::move(f);
}

std::unique_ptr<IAppServer> CreateAppServer(const SConnectionParams &params)
{
    if (!factory())
        throw EServerError(QStringLiteral("No application server is available"));
    return factory()(params);
}

bool SLocateMatches(const SLocateKey &key, const QVariant &value, bool caseInsensitive)
{
    const bool wantNull = !key.value.isValid() || key.value.isNull();
    const bool isNull = !value.isValid() || value.isNull();
    // Text keys are settled before the null test, so a null key compares as empty text and,
    // matched whole, also finds an empty value.
    if (key.text) {
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const QString have = value.toString();
        const QString want = key.value.toString();
        if (key.prefix)
            return have.startsWith(want, cs);
        return SysUtils::TrimRight(have).compare(SysUtils::TrimRight(want), cs) == 0;
    }
    if (wantNull || isNull)
        return wantNull && isNull;
    // numbers of either integer width, and date-times, compare by value
    if (key.value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDateTime)
        return key.value.toDateTime() == value.toDateTime();
    return QVariant::compare(key.value, value) == QPartialOrdering::Equivalent;
}

qint64 IAppServer::locate(const SLocateRequest &request)
{
    std::unique_ptr<ISCursor> cursor = open(request.list);
    QList<int> columns;
    for (const SLocateKey &k : request.keys) {
        int found = -1;
        for (int i = 0; i < cursor->columns().size() && found < 0; ++i)
            if (cursor->columns()[i].name.compare(k.column.trimmed(), Qt::CaseInsensitive) == 0)
                found = i;
        if (found < 0)
            throw EServerError(QStringLiteral("Column '%1' not found").arg(k.column));
        columns.append(found);
    }
    // Counts across packets, not within one: after a full first packet of 1000 rows, a match on
    // the third row of the second returns 1002.
    qint64 index = 0;
    for (bool more = true; more;) {
        QList<SRow> packet;
        more = cursor->fetch(1000, packet);
        for (const SRow &row : std::as_const(packet)) {
            bool all = true;
            for (qsizetype k = 0; k < columns.size() && all; ++k)
                all = SLocateMatches(request.keys[k], row.value(columns[k]), request.caseInsensitive);
            if (all)
                return index;
            ++index;
        }
    }
    return -1;
}

void IAppServer::beginTransaction()
{
    throw EServerError(QStringLiteral("This application server keeps no transactions"));
}

void IAppServer::commitTransaction()
{
    throw EServerError(QStringLiteral("This application server keeps no transactions"));
}

// Does not raise, as the default beginTransaction() leaves nothing to undo.
void IAppServer::rollbackTransaction() {}
