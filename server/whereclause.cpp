/*
 * Filters a finished query by wrapping it as the derived table q and adding a WHERE made from a
 * condition tree. The Renderer walks the tree recursively and returns SQL text, while values go
 * into the statement's argument list and appear in the text only as placeholders. That list starts
 * with the query's own arguments, so numbering continues from them. Column names must be found in
 * the given list and operators in a fixed set; a malformed condition raises EServerError.
 */
#include "whereclause.h"

#include "sqltext.h"

#include "core/exceptions.h"
#include "net/conditionlimits.h"

namespace WhereClause {

namespace {

// Rendering recurses once per level of the condition, and the engines'
// parsers give up on deeply nested operators with messages of their own:
// a condition nested deeper is refused before any SQL is made. Levels are
// those of AND, OR and NOT plus the predicate under them.
constexpr int kMaxDepth = ConditionLimits::MaxServerLogicalDepth + 1;

// The text as a LIKE pattern that matches only itself (escape '\').
QString likeLiteral(const QString &text)
{
    // "50%_a" becomes "50\%\_a". The backslash is escaped as well, or one in the text would act on
    // the character after it.
    QString r;
    r.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            r.append(u'\\');
        r.append(c);
    }
    return r;
}

// Holds references only, so the engine, columns and args must outlive it. args is shared by the
// whole walk: its size right after an append is the number of the new placeholder.
struct Renderer
{
    const Engine &engine;
    const QList<SColumn> &columns;
    QVariantList &args;
    int depth = 0;

    // Returns the list's own entry, so the SQL quotes the name as the query spells it, not as the
    // condition does. The pointer lasts as long as the columns list.
    const SColumn *column(const SExpr &e) const
    {
        const QString name = e.text.trimmed();
        for (const SColumn &c : columns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        throw EServerError(QStringLiteral("Column '%1' not found").arg(e.text));
    }

    // Must run before a case indexes e.args; it checks a minimum, not an exact count.
    void arity(const SExpr &e, qsizetype least, const char *what) const
    {
        if (e.args.size() < least)
            throw EServerError(QStringLiteral("Malformed condition: %1 lacks operands").arg(QLatin1String(what)));
    }

    QString operand(const SExpr &e) { return render(e); }

    QString render(const SExpr &e)
    {
        // Columns and values have no operands to descend into, so they do not add to the depth.
        const bool leaf = e.kind == SExpr::Column || e.kind == SExpr::Value;
        // Ties the depth to the scope, so every return and every exception from a deeper call
        // lowers it again. Siblings therefore do not add up; only nesting does.
        struct Level
        {
            int &depth;
            const bool counted;
            Level(int &d, bool c) : depth(d), counted(c)
            {
                if (counted && ++depth > kMaxDepth)
                    throw EServerError(
                        QStringLiteral("Malformed condition: nested more than %1 levels deep").arg(kMaxDepth));
            }
            ~Level()
            {
                if (counted)
                    --depth;
            }
        } level(depth, !leaf);
        switch (e.kind) {
        case SExpr::None:
            throw EServerError(QStringLiteral("Malformed condition: empty operand"));
        case SExpr::Column:
            return QStringLiteral("q.") + engine.quoteIdentifier(column(e)->name);
        case SExpr::Value:
            // A condition carries no declared type, so the value's own type decides how it is
            // bound. After a query with two arguments, the first value here becomes placeholder 3.
            args.append(SqlText::canonical(ftUnknown, e.value));
            return engine.placeholder(int(args.size()));
        case SExpr::Compare: {
            arity(e, 2, "comparison");
            QString op = e.text.trimmed();
            if (op == QLatin1String("!="))
                op = QStringLiteral("<>");
            // The operator is written into the SQL itself and cannot be bound, so only these
            // spellings get through.
            static const QStringList allowed = {QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),
                                                QStringLiteral("<="), QStringLiteral(">"),  QStringLiteral(">=")};
            if (!allowed.contains(op))
                throw EServerError(QStringLiteral("Operator '%1' not allowed").arg(e.text));
            return QLatin1Char('(') + operand(e.args[0]) + QLatin1Char(' ') + op + QLatin1Char(' ') + operand(e.args[1])
                   + QLatin1Char(')');
        }
        case SExpr::And:
        case SExpr::Or: {
            QStringList parts;
            // Empty operands are dropped, so AND of nothing and one comparison renders as that
            // comparison in brackets. Only when none is left is the condition refused.
            for (const SExpr &a : e.args)
                if (!a.isNone())
                    parts.append(render(a));
            if (parts.isEmpty())
                throw EServerError(QStringLiteral("Malformed condition: AND/OR without operands"));
            // The brackets keep the tree's grouping: an OR under an AND would otherwise be split
            // by operator precedence.
            return QLatin1Char('(') + parts.join(e.kind == SExpr::And ? QLatin1String(" AND ") : QLatin1String(" OR "))
                   + QLatin1Char(')');
        }
        case SExpr::Not:
            arity(e, 1, "NOT");
            return QStringLiteral("(NOT ") + render(e.args[0]) + QLatin1Char(')');
        case SExpr::In: {
            arity(e, 1, "IN");
            // Nothing is a member of an empty list, and IN () is not standard SQL, so a false
            // condition stands in. Returning before the left side is rendered avoids an argument
            // without a placeholder.
            if (e.args.size() == 1)
                return QStringLiteral("(1 = 0)");
            const QString lhs = operand(e.args[0]);
            QStringList members;
            for (qsizetype i = 1; i < e.args.size(); ++i)
                members.append(operand(e.args[i]));
            return QLatin1Char('(') + lhs + QStringLiteral(" IN (") + members.join(QLatin1String(", "))
                   + QStringLiteral("))");
        }
        case SExpr::Between: {
            arity(e, 3, "BETWEEN");
            const QString lhs = operand(e.args[0]);
            const QString low = operand(e.args[1]);
            return QLatin1Char('(') + lhs + QStringLiteral(" BETWEEN ") + low + QStringLiteral(" AND ")
                   + operand(e.args[2]) + QLatin1Char(')');
        }
        case SExpr::Like: {
            arity(e, 2, "LIKE");
            QString lhs = operand(e.args[0]);
            // a char(N) value's padding is no part of what it holds
            if (e.args[0].kind == SExpr::Column && column(e.args[0])->type == ftFixedChar)
                lhs = QStringLiteral("RTRIM(") + lhs + QLatin1Char(')');
            // The pattern is used as given: % and _ in it are wildcards unless preceded by a
            // backslash. Contains, by contrast, escapes them.
            return QLatin1Char('(') + lhs + QStringLiteral(" LIKE ") + operand(e.args[1])
                   + QStringLiteral(" ESCAPE '\\')");
        }
        case SExpr::Contains: {
            arity(e, 2, "CONTAINS");
            // The text is escaped and wrapped here before it is bound, which cannot be done to a
            // column's contents.
            if (e.args[1].kind != SExpr::Value)
                throw EServerError(QStringLiteral("Malformed condition: CONTAINS takes a text"));
            QString lhs = operand(e.args[0]);
            if (e.args[0].kind == SExpr::Column && column(e.args[0])->type == ftFixedChar)
                lhs = QStringLiteral("RTRIM(") + lhs + QLatin1Char(')');
            // what was typed is matched literally: its own wildcards are escaped
            args.append(QLatin1Char('%') + likeLiteral(e.args[1].value.toString()) + QLatin1Char('%'));
            // Typing 100% binds "%100\%%". The placeholder is numbered after the append, so it
            // refers to that pattern.
            return engine.foldedLike(lhs, engine.placeholder(int(args.size())));
        }
        case SExpr::IsNull:
            arity(e, 1, "IS NULL");
            return QLatin1Char('(') + operand(e.args[0]) + QStringLiteral(" IS NULL)");
        }
        // Reached only by a kind outside the cases above, since each of them returns or throws.
        throw EServerError(QStringLiteral("Malformed condition"));
    }
};

}  // namespace

// The columns must be those the query returns, as the condition sees only q. An empty condition is
// refused by render, so callers with nothing to filter should not come here.
SqlStatement append(const Engine &engine, const SqlStatement &query, const QList<SColumn> &columns, const SExpr &where)
{
    SqlStatement st;
    // Copied before rendering, because the query's text already uses the first placeholders.
    st.args = query.args;
    Renderer r{engine, columns, st.args};
    // Also appends the condition's values to st.args, through the reference the Renderer holds.
    const QString condition = r.render(where);
    // the line break ends a trailing comment of the command text
    st.text = QStringLiteral("SELECT * FROM (\n") + SqlText::trimmedStatement(query.text)
              + QStringLiteral("\n) q WHERE ") + condition;
    return st;
}

}  // namespace WhereClause
