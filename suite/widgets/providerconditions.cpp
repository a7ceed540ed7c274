/*
 * Builds a dataset's provider condition from named parts and renders conditions as text. Set
 * changes one part in a list stored on the dataset, then apply rebuilds the combined condition
 * from the whole list and hands it over at once. Get reads the list without creating it. Describe
 * walks a condition tree recursively and is independent of the stored parts.
 */
#include "providerconditions.h"

#include "db/sclientdataset.h"

#include <QDateTime>
#include <QList>
#include <QPair>

namespace {

// Kept on the dataset itself, so the parts live and die with it.
class ConditionParts : public QObject
{
public:
    using QObject::QObject;
    QList<QPair<QString, SExpr>> parts;
};

ConditionParts *partsOf(const SClientDataSet *ds, bool create)
{
    static const QString name = QStringLiteral("cnmProviderConditionParts");
    auto *p = ds->findChild<ConditionParts *>(name, Qt::FindDirectChildrenOnly);
    if (!p && create) {
        // The dataset is the parent, which deletes the list along with itself.
        p = new ConditionParts(const_cast<SClientDataSet *>(ds));
        p->setObjectName(name);
    }
    return p;
}

void apply(SClientDataSet *ds, const ConditionParts *p)
{
    QList<SExpr> live;
    for (const auto &part : p->parts) {
        // Empty parts are left out, so a single live part goes through bare and two or more are
        // wrapped in one And; with none left, an empty condition replaces the old one.
        if (!part.second.isNone())
            live.append(part.second);
    }
    if (live.isEmpty())
        ds->SetProviderCondition(SExpr());
    else if (live.size() == 1)
        ds->SetProviderCondition(live.first());
    else
        ds->SetProviderCondition(SExpr{SExpr::And, {}, {}, live});
}

QString literal(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::QString: {
        QString s = v.toString();
        // Quotes are doubled: O'Neil comes out as 'O''Neil'.
        s.replace(u'\'', QStringLiteral("''"));
        return u'\'' + s + u'\'';
    }
    case QMetaType::QDateTime:
        return QStringLiteral("#%1#").arg(v.toDateTime().toString(Qt::ISODate));
    case QMetaType::QDate:
        return QStringLiteral("#%1#").arg(v.toDate().toString(Qt::ISODate));
    case QMetaType::Double:
        // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

}  // namespace

namespace ProviderConditions {

void Set(SClientDataSet *ds, const QString &part, const SExpr &condition)
{
    ConditionParts *p = partsOf(ds, true);
    for (auto &existing : p->parts) {
        if (existing.first == part) {
            // Replaced in place, so the joining order does not change.
            existing.second = condition;
            apply(ds, p);
            return;
        }
    }
    p->parts.append({part, condition});
    apply(ds, p);
}

SExpr Get(const SClientDataSet *ds, const QString &part)
{
    if (const ConditionParts *p = partsOf(ds, false)) {
        for (const auto &existing : p->parts) {
            if (existing.first == part)
                return existing.second;
        }
    }
    return {};
}

void Clear(SClientDataSet *ds, const QString &part)
{
    // The part stays in the list as an empty entry: after A and B are set, clearing A and setting
    // it again still gives A AND B.
    Set(ds, part, SExpr());
}

QString Describe(const SExpr &e)
{
    // A missing operand shows as ?, so a Compare with one argument reads (COD_EMPL = ?).
    auto arg = [&](int i) { return i < e.args.size() ? Describe(e.args[i]) : QStringLiteral("?"); };
    switch (e.kind) {
    case SExpr::None:
        return QString();
    case SExpr::Column:
        return e.text;
    case SExpr::Value:
        return literal(e.value);
    case SExpr::Compare:
        return QStringLiteral("(%1 %2 %3)").arg(arg(0), e.text, arg(1));
    case SExpr::And:
    case SExpr::Or: {
        QStringList parts;
        for (const SExpr &a : e.args)
            parts.append(Describe(a));
        return u'(' + parts.join(e.kind == SExpr::And ? QLatin1String(" AND ") : QLatin1String(" OR ")) + u')';
    }
    case SExpr::Not:
        return QStringLiteral("NOT %1").arg(arg(0));
    case SExpr::In: {
        QStringList members;
        // Argument 0 is the tested value and members start at 1: x, 1, 2 gives ('x' IN (1, 2)).
        for (qsizetype i = 1; i < e.args.size(); ++i)
            members.append(Describe(e.args[i]));
        return QStringLiteral("(%1 IN (%2))").arg(arg(0), members.join(QLatin1String(", ")));
    }
    case SExpr::Between:
        return QStringLiteral("(%1 BETWEEN %2 AND %3)").arg(arg(0), arg(1), arg(2));
    case SExpr::Like:
        return QStringLiteral("(%1 LIKE %2)").arg(arg(0), arg(1));
    case SExpr::IsNull:
        return QStringLiteral("(%1 IS NULL)").arg(arg(0));
    case SExpr::Contains:
        return QStringLiteral("(%1 CONTIENE %2)").arg(arg(0), arg(1));
    }
    return QString();
}

}  // namespace ProviderConditions
