/*
 * Turns the text of a filter clause into a condition tree and fits that tree to one list. Parse
 * splits the whole text into tokens, and a recursive-descent parser then builds the SExpr from
 * them, so a wrong character is reported before any grammar error. AdaptTo works later on the
 * finished tree, apart from the text: it checks the column names against a dataset and converts
 * literals to the type of the column beside them. It returns a new tree, so one parsed clause can
 * be adapted again whenever the list is reopened.
 */
#include "filterclause.h"

#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/conditionlimits.h"

#include <QDateTime>

#include <algorithm>
#include <climits>

namespace {

// A default-built Token is End, which tokenize uses for its closing mark. Quoted names keep a kind
// of their own, so that "OR" in double quotes is a column and not the keyword.
struct Token
{
    enum Kind { End, Name, QuotedName, Number, Text, Symbol };
    Kind kind = End;
    QString text;      // names upper-cased; texts unquoted
    int position = 0;  // 1-based
};

[[noreturn]] void failAt(const QString &what, qsizetype at)
{
    // one pass: what may quote the clause's own characters, a '%' among them
    throw EFilterClauseError(QStringLiteral("%1 en la posición %2").arg(what, QString::number(at + 1)));
}

// One pass from left to right: i stands at the start of a token and each branch moves it past what
// it took. AND A>=5 gives AND at 1, A at 5, >= at 6, 5 at 8 and End at 9. Every list returned ends
// in that End token.
QList<Token> tokenize(const QString &s)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Refused before anything is read: the whole text would be held as tokens.
    if (n > ConditionLimits::MaxLength)
        failAt(QStringLiteral("condición de más de %1 caracteres").arg(ConditionLimits::MaxLength),
               ConditionLimits::MaxLength);
    while (i < n) {
        const QChar c = s.at(i);
        if (c.unicode() <= 0x20) {
            ++i;
            continue;
        }
        Token t;
        t.position = int(i + 1);
        if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == u'_'))
                ++j;
            t.kind = Token::Name;
            t.text = s.mid(i, j - i).toUpper();
            i = j;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s.at(i + 1).isDigit())) {
            qsizetype j = i;
            while (j < n && s.at(j).isDigit())
                ++j;
            if (j < n && s.at(j) == u'.') {
                ++j;
                while (j < n && s.at(j).isDigit())
                    ++j;
            }
            // The exponent is taken only if a digit follows it, so k looks ahead while j waits.
            // 1e-3 is one number; in 1e+ j stays on the e, and the check below refuses it.
            if (j < n && (s.at(j) == u'e' || s.at(j) == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (s.at(k) == u'+' || s.at(k) == u'-'))
                    ++k;
                if (k < n && s.at(k).isDigit()) {
                    while (k < n && s.at(k).isDigit())
                        ++k;
                    j = k;
                }
            }
            if (j < n && (s.at(j).isLetter() || s.at(j) == u'_'))
                failAt(QStringLiteral("número mal escrito"), i);
            t.kind = Token::Number;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'\'' || c == u'"') {
            QString text;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s.at(j) == c) {
                    // A doubled quote stands for one quote of the content, so 'a''b' yields a'b;
                    // the other kind of quote needs no doubling. The first quote not followed by
                    // its like closes the token.
                    if (j + 1 < n && s.at(j + 1) == c) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                text += s.at(j++);
            }
            if (!closed)
                failAt(c == u'\'' ? QStringLiteral("texto sin comilla de cierre")
                                  : QStringLiteral("nombre sin comilla de cierre"),
                       i);
            t.kind = c == u'\'' ? Token::Text : Token::QuotedName;
            t.text = c == u'\'' ? text : text.toUpper();
            i = j;
        } else {
            static const QStringList twoChar = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="),
                                                QStringLiteral("!=")};
            const QString two = s.mid(i, 2);
            t.kind = Token::Symbol;
            if (twoChar.contains(two)) {
                t.text = two;
                i += 2;
            } else if (QStringLiteral("=<>(),.-").contains(c)) {
                t.text = QString(c);
                ++i;
            } else {
                failAt(QStringLiteral("carácter '%1' no permitido").arg(c), i);
            }
        }
        tokens.append(t);
    }
    Token end;
    end.position = int(n + 1);
    tokens.append(end);
    return tokens;
}

const QStringList &keywords()
{
    static const QStringList k = {QStringLiteral("AND"),     QStringLiteral("OR"),   QStringLiteral("NOT"),
                                  QStringLiteral("IN"),      QStringLiteral("LIKE"), QStringLiteral("IS"),
                                  QStringLiteral("BETWEEN"), QStringLiteral("NULL")};
    return k;
}

// Each rule method starts with m_at on the first token of its rule and leaves it on the first one
// after it. A Parser serves one clause, because m_at and m_terms are not reset.
class Parser
{
public:
    explicit Parser(const QString &text) : m_tokens(tokenize(text)) {}

    // The leading AND is required and then dropped, as the tree has nothing before it to be joined
    // to. The End check refuses leftovers: in AND A = 1 B = 2 the expression stops before B.
    SExpr clause()
    {
        if (!isKeyword("AND"))
            expected(QStringLiteral("AND al comienzo"));
        ++m_at;
        SExpr e = expr();
        if (peek().kind != Token::End)
            expected(QStringLiteral("AND, OR o el final"));
        return e;
    }

private:
    // Needs no bounds check: m_at moves only past a token just tested to be something other than
    // End, so it stops at the end mark at the latest.
    const Token &peek() const { return m_tokens[m_at]; }
    bool isKeyword(const char *k) const { return peek().kind == Token::Name && peek().text == QLatin1String(k); }
    bool isSymbol(const char *s) const { return peek().kind == Token::Symbol && peek().text == QLatin1String(s); }
    [[noreturn]] void expected(const QString &what) const
    {
        const Token &t = peek();
        const QString found = t.kind == Token::End ? QStringLiteral("el final") : QStringLiteral("'%1'").arg(t.text);
        throw EFilterClauseError(
            QStringLiteral("se esperaba %1 en la posición %2 y se encontró %3").arg(what).arg(t.position).arg(found));
    }
    void expectSymbol(const char *s)
    {
        if (!isSymbol(s))
            expected(QStringLiteral("'%1'").arg(QLatin1String(s)));
        ++m_at;
    }

    // Levels of AND, OR and NOT above a predicate; bounded by MaxDepth, so
    // the walk is too.
    static int logicalDepth(const SExpr &e)
    {
        if (e.kind != SExpr::And && e.kind != SExpr::Or && e.kind != SExpr::Not)
            return 0;
        int deepest = 0;
        for (const SExpr &a : e.args)
            deepest = std::max(deepest, logicalDepth(a));
        return deepest + 1;
    }

    // Run on each And, Or and Not node as it is built. It measures the tree, whereas Nesting
    // counts the text: ((A = 1)) opens two nestings but has no logical level.
    SExpr checkedDepth(SExpr e) const
    {
        if (logicalDepth(e) > ConditionLimits::MaxLogicalDepth)
            failAt(QStringLiteral("más de %1 niveles de AND, OR y NOT uno dentro de otro")
                       .arg(ConditionLimits::MaxLogicalDepth),
                   peek().position - 1);
        return e;
    }

    // A single part comes back unwrapped, and a chain becomes one flat node: A = 1 OR B = 2 OR C =
    // 3 is one level with three parts. The list is not empty, since both callers start it with one
    // element.
    SExpr join(SExpr::Kind kind, QList<SExpr> parts) const
    {
        if (parts.size() == 1)
            return parts.first();
        return checkedDepth(SExpr{kind, {}, {}, std::move(parts)});
    }

    // OR binds loosest, because each of its parts is a whole term: A = 1 OR B = 2 AND C = 3
    // becomes Or(A, And(B, C)).
    SExpr expr()
    {
        QList<SExpr> parts{term()};
        while (isKeyword("OR")) {
            ++m_at;
            parts.append(term());
        }
        return join(SExpr::Or, parts);
    }

    // The AND of a BETWEEN never reaches this loop; predicate() consumes it together with the two
    // bounds.
    SExpr term()
    {
        QList<SExpr> parts{factor()};
        while (isKeyword("AND")) {
            ++m_at;
            parts.append(factor());
        }
        return join(SExpr::And, parts);
    }

    // Each NOT and each parenthesis is one level of recursion here and in
    // whatever walks the condition later, so the text may not nest deeper
    // than the limit.
    class Nesting
    {
    public:
        explicit Nesting(Parser &p) : m_p(p)
        {
            if (++m_p.m_depth > ConditionLimits::MaxDepth)
                failAt(QStringLiteral("más de %1 niveles de paréntesis o NOT").arg(ConditionLimits::MaxDepth),
                       m_p.peek().position - 1);
        }
        ~Nesting() { --m_p.m_depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Parser &m_p;
    };

    // NOT takes just the next factor, so NOT A = 1 AND B = 2 negates the first comparison alone.
    // The level is opened before m_at moves, which makes an error point at the NOT or the
    // parenthesis itself.
    SExpr factor()
    {
        if (isKeyword("NOT")) {
            const Nesting level(*this);
            ++m_at;
            return negate(factor());
        }
        if (isSymbol("(")) {
            const Nesting level(*this);
            ++m_at;
            SExpr e = expr();
            expectSymbol(")");
            return e;
        }
        return predicate();
    }

    SExpr negate(SExpr e) const { return checkedDepth(SExpr{SExpr::Not, {}, {}, {std::move(e)}}); }

    // The left operand is read first, since the form of the predicate shows only after it. m_terms
    // counts over the whole clause and does not fall when a parenthesis closes.
    SExpr predicate()
    {
        if (++m_terms > ConditionLimits::MaxTerms)
            failAt(QStringLiteral("más de %1 comparaciones").arg(ConditionLimits::MaxTerms), peek().position - 1);
        SExpr left = operand();
        if (peek().kind == Token::Symbol) {
            static const QStringList cmp = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("!="),
                                            QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                                            QStringLiteral(">=")};
            if (cmp.contains(peek().text)) {
                QString op = peek().text;
                if (op == QLatin1String("!="))
                    op = QStringLiteral("<>");
                ++m_at;
                return SExpr::compare(op, std::move(left), operand());
            }
        }
        if (isKeyword("IS")) {
            ++m_at;
            bool negated = false;
            if (isKeyword("NOT")) {
                negated = true;
                ++m_at;
            }
            if (!isKeyword("NULL"))
                expected(QStringLiteral("NULL"));
            ++m_at;
            SExpr e{SExpr::IsNull, {}, {}, {std::move(left)}};
            return negated ? negate(std::move(e)) : e;
        }
        // Comparisons and IS are settled above, so a NOT found here can only belong to IN, BETWEEN
        // or LIKE; A NOT = 5 is refused.
        bool negated = false;
        if (isKeyword("NOT")) {
            negated = true;
            ++m_at;
        }
        SExpr e;
        if (isKeyword("IN")) {
            ++m_at;
            expectSymbol("(");
            QList<SExpr> args{std::move(left)};
            args.append(literal());
            while (isSymbol(",")) {
                ++m_at;
                // args also holds the tested operand, so its size is the ordinal of the value
                // about to be read. With a limit of 3, the third value is read at size 3 and a
                // fourth is refused at size 4.
                if (args.size() > ConditionLimits::MaxListItems)
                    failAt(QStringLiteral("más de %1 valores en IN").arg(ConditionLimits::MaxListItems),
                           peek().position - 1);
                args.append(literal());
            }
            expectSymbol(")");
            e = SExpr{SExpr::In, {}, {}, std::move(args)};
        } else if (isKeyword("BETWEEN")) {
            ++m_at;
            SExpr low = operand();
            if (!isKeyword("AND"))
                expected(QStringLiteral("AND de BETWEEN"));
            ++m_at;
            SExpr high = operand();
            e = SExpr{SExpr::Between, {}, {}, {std::move(left), std::move(low), std::move(high)}};
        } else if (isKeyword("LIKE")) {
            ++m_at;
            e = SExpr{SExpr::Like, {}, {}, {std::move(left), operand()}};
        } else {
            expected(negated ? QStringLiteral("IN, BETWEEN o LIKE") : QStringLiteral("un operador de comparación"));
        }
        return negated ? negate(std::move(e)) : e;
    }

    SExpr operand()
    {
        const Token &t = peek();
        if (t.kind == Token::QuotedName) {
            ++m_at;
            return SExpr::column(t.text);
        }
        if (t.kind == Token::Name) {
            if (keywords().contains(t.text))
                expected(QStringLiteral("una columna o un valor"));
            ++m_at;
            QString name = t.text;
            // A table qualifier names nothing the list's answer has.
            if (isSymbol(".")) {
                ++m_at;
                if (peek().kind != Token::Name && peek().kind != Token::QuotedName)
                    expected(QStringLiteral("el nombre de la columna"));
                name = peek().text;
                ++m_at;
            }
            return SExpr::column(name);
        }
        return literal();
    }

    SExpr literal()
    {
        bool negative = false;
        if (isSymbol("-")) {
            negative = true;
            ++m_at;
            if (peek().kind != Token::Number)
                expected(QStringLiteral("un número"));
        }
        const Token &t = peek();
        if (t.kind == Token::Text) {
            ++m_at;
            return SExpr::literal(t.text);
        }
        if (t.kind != Token::Number)
            expected(QStringLiteral("un valor"));
        ++m_at;
        // The sign is joined before the conversion: -9223372036854775808 fits 64 bits, but its
        // digits alone do not.
        const QString text = negative ? u'-' + t.text : t.text;
        bool ok = false;
        // 5 becomes an int and 3000000000 a qlonglong. A whole number beyond 64 bits falls through
        // to double, as do 5.0 and 1e3.
        if (!text.contains(u'.') && !text.contains(u'e', Qt::CaseInsensitive)) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                return SExpr::literal(v >= INT_MIN && v <= INT_MAX ? QVariant(int(v)) : QVariant(v));
        }
        const double d = text.toDouble(&ok);
        if (!ok)
            throw EFilterClauseError(
                QStringLiteral("número '%1' fuera de rango en la posición %2").arg(text).arg(t.position));
        return SExpr::literal(d);
    }

    QList<Token> m_tokens;
    int m_at = 0;
    int m_depth = 0;
    int m_terms = 0;
};

// Walks depth first, so names come out in order of first use. They are upper-cased again because a
// tree from AdaptTo carries the dataset's own spelling.
void collectColumns(const SExpr &e, QStringList &out)
{
    if (e.kind == SExpr::Column) {
        const QString upper = e.text.toUpper();
        if (!out.contains(upper))
            out.append(upper);
    }
    for (const SExpr &a : e.args)
        collectColumns(a, out);
}

// A format must match the whole text, so '2024-01-31' fails the first two and is read by the
// third, as midnight. What none of them reads goes to StrToDateTime, whose EConvertError typedFor
// turns into a clause error.
QDateTime parseDate(const QString &text)
{
    const QString t = SysUtils::Trim(text);
    for (const char *fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(fmt));
        if (dt.isValid())
            return dt;
    }
    return SysUtils::StrToDateTime(t);
}

// The literal as the column's type wants it.
SExpr typedFor(const SField *f, const SExpr &lit)
{
    if (lit.kind != SExpr::Value || !f)
        return lit;
    const QVariant &v = lit.value;
    const bool text = v.typeId() == QMetaType::QString;
    switch (f->DataType()) {
    case ftDateTime:
        if (text) {
            try {
                return SExpr::literal(parseDate(v.toString()));
            } catch (const EConvertError &) {
                throw EFilterClauseError(
                    QStringLiteral("'%1' no es una fecha válida para la columna %2").arg(v.toString(), f->FieldName()));
            }
        }
        return lit;
    case ftString:
    case ftFixedChar:
        // A bare number beside a text column becomes text. Its spelling is gone by then: 007 was
        // parsed as 7 and turns into '7', so leading zeros need quotes.
        return text ? lit
                    : SExpr::literal(v.typeId() == QMetaType::Double ? SysUtils::FloatToStr(v.toDouble())
                                                                     : v.toString());
    case ftSmallint:
    case ftInteger:
    case ftFloat:
        if (text) {
            try {
                return SExpr::literal(f->Coerce(v));
            } catch (const Exception &) {
                throw EFilterClauseError(
                    QStringLiteral("'%1' no es un número válido para la columna %2").arg(v.toString(), f->FieldName()));
            }
        }
        return lit;
    default:
        return lit;
    }
}

// ds may be null. AdaptTo sets checked only together with a non-null ds, and adapt() relies on
// that when it reads ExtraColumns.
struct Adapter
{
    const SClientDataSet *ds;
    bool checked;

    // A calculated field counts as no field: it gives no type, and with checking on its name
    // passes only if ExtraColumns has it.
    const SField *fieldOf(const SExpr &column) const
    {
        if (!ds)
            return nullptr;
        const SField *f = ds->FindField(column.text);
        return f && !f->Calculated() ? f : nullptr;
    }

    SExpr adapt(const SExpr &e) const
    {
        if (e.kind == SExpr::Column) {
            const SField *f = fieldOf(e);
            if (checked && !f && !ds->ExtraColumns().contains(e.text, Qt::CaseInsensitive))
                throw EFilterClauseError(QStringLiteral("la columna %1 no pertenece a la lista").arg(e.text));
            return f ? SExpr::column(f->FieldName()) : e;
        }
        SExpr r = e;
        for (SExpr &a : r.args)
            a = adapt(a);
        // LIKE is left out: its pattern, such as '2024%', need not be a value of the column's
        // type.
        const bool typedKinds = e.kind == SExpr::Compare || e.kind == SExpr::In || e.kind == SExpr::Between;
        if (typedKinds && !r.args.isEmpty()) {
            // The column may stand on either side of a comparison.
            const SExpr *column = nullptr;
            for (const SExpr &a : std::as_const(r.args)) {
                if (a.kind == SExpr::Column) {
                    column = &a;
                    break;
                }
            }
            if (const SField *f = column ? fieldOf(*column) : nullptr) {
                // column points into the list this loop rewrites, so it is not read again from
                // here on.
                for (SExpr &a : r.args)
                    a = typedFor(f, a);
            }
        }
        return r;
    }
};

}  // namespace

namespace FilterClause {

SExpr Parse(const QString &clause)
{
    return Parser(clause).clause();
}

QStringList Columns(const SExpr &e)
{
    QStringList out;
    collectColumns(e, out);
    return out;
}

SExpr AdaptTo(const SExpr &e, const SClientDataSet *ds)
{
    // A dataset with no data fields declared cannot tell a wrong name from a right one, so its
    // columns pass unchecked. A null ds gives neither checks nor types.
    const bool checked =
        ds && std::any_of(ds->Fields().begin(), ds->Fields().end(), [](const SField *f) { return !f->Calculated(); });
    return Adapter{ds, checked}.adapt(e);
}

}  // namespace FilterClause
