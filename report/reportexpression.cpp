/*
 * Parses the expressions embedded in report texts and evaluates them against a scope.
 * ReportText::parse() cuts a text into literals and bracketed expressions, and Parser turns each
 * expression into a tree of read-only nodes. Evaluation walks that tree and asks the scope for
 * fields, variables, system values and counts, so one parsed text serves any number of rows.
 * Syntax errors are raised while parsing; integer overflow and subtraction of texts show up on
 * evaluation.
 */
#include "reportexpression.h"

#include "reportdataset.h"

#include "core/exceptions.h"
#include "core/sysutils.h"

using namespace Qt::StringLiterals;

// A field is read from the dataset's current row at each call, so take the result before the
// cursor moves if it must last.
QVariant ReportValue::get() const
{
    return source ? source->value(field) : value;
}

QString ReportValue::toText() const
{
    return source ? source->displayText(field) : ReportFormat::plainText(value);
}

// A sum is one node holding all its terms, so that neither evaluating nor
// freeing a long one recurses per term; only parentheses and Trim nest.
struct ReportExpression::Node
{
    enum class Kind { Literal, Field, Variable, System, Count, Trim, Sum };
    Kind kind = Kind::Literal;
    QVariant literal;
    QString name;  // dataset, variable or band
    QString field;
    ReportSystemValue system = ReportSystemValue::PageNumber;
    std::vector<std::shared_ptr<const Node>> operands;  // Trim: one; Sum: the terms in order
    std::vector<bool> subtracted;                       // Sum: whether term i (i > 0) is subtracted
};

namespace {

using Node = ReportExpression::Node;
using NodePtr = std::shared_ptr<const Node>;

// Parentheses and Trim( one inside the other.
constexpr int kMaxNesting = 32;

// Recursive descent over one string: a sum is a chain of primaries joined by + or -, and a primary
// is a quoted text, a number, a parenthesised sum or something that starts with a name. There is
// no unary minus: -5 is refused, 0 - 5 is accepted.
class Parser
{
public:
    explicit Parser(const QString &source) : m_s(source) {}

    NodePtr parseAll()
    {
        NodePtr n = parseSum();
        skipBlanks();
        // Catches what a complete sum leaves over, such as the b in "a b".
        if (m_pos < m_s.size())
            fail(u"unexpected \"%1\""_s.arg(m_s.mid(m_pos)));
        return n;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw Exception(u"Invalid report expression \"%1\": %2"_s.arg(m_s, what));
    }

    void skipBlanks()
    {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace())
            ++m_pos;
    }

    // Skips blanks even when c does not follow, so a failed take() may move the position, but
    // never past anything else.
    bool take(QChar c)
    {
        skipBlanks();
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // A lone operand is returned without a Sum node. For 10 - 3 + 2 the operands are 10, 3, 2 with
    // the flags false, true, false, evaluated from the left to 9.
    NodePtr parseSum()
    {
        NodePtr first = parsePrimary();
        std::shared_ptr<Node> sum;
        for (;;) {
            bool subtract;
            if (take(u'+'))
                subtract = false;
            else if (take(u'-'))
                subtract = true;
            else
                return sum ? sum : first;
            if (!sum) {
                sum = std::make_shared<Node>();
                sum->kind = Node::Kind::Sum;
                sum->operands.push_back(first);
                // A filler for the first term, which keeps both vectors on the same index.
                sum->subtracted.push_back(false);
            }
            sum->operands.push_back(parsePrimary());
            sum->subtracted.push_back(subtract);
        }
    }

    // Parses what an opening parenthesis or Trim( holds.
    NodePtr nested()
    {
        // Counts the levels open at this moment: ((1)) is two deep, (1) + (2) just one. The limit
        // bounds the recursion of parsing, evaluating and freeing alike.
        if (++m_depth > kMaxNesting)
            fail(u"nested more than %1 levels deep"_s.arg(kMaxNesting));
        NodePtr n = parseSum();
        --m_depth;
        return n;
    }

    // Expects m_pos just after the opening quote. There is no escape, so a text cannot contain the
    // quote that delimits it.
    QString quoted(QChar quote)
    {
        const qsizetype end = m_s.indexOf(quote, m_pos);
        if (end < 0)
            fail(u"unterminated %1"_s.arg(quote));
        const QString text = m_s.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return text;
    }

    QString identifier()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        // The # is allowed so that Page# reads as one name.
        while (m_pos < m_s.size() && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == u'_' || m_s[m_pos] == u'#'))
            ++m_pos;
        if (m_pos == start)
            fail(m_pos < m_s.size() ? u"unexpected \"%1\""_s.arg(m_s[m_pos]) : u"missing operand"_s);
        return m_s.mid(start, m_pos - start);
    }

    NodePtr parsePrimary()
    {
        skipBlanks();
        if (m_pos >= m_s.size())
            fail(u"missing operand"_s);
        auto n = std::make_shared<Node>();
        const QChar c = m_s[m_pos];
        if (c == u'\'') {
            ++m_pos;
            n->literal = quoted(u'\'');
            return n;
        }
        if (c == u'(') {
            ++m_pos;
            NodePtr inner = nested();
            if (!take(u')'))
                fail(u"missing \")\""_s);
            return inner;
        }
        if (c.isDigit()) {
            const qsizetype start = m_pos;
            // Takes every point it meets, so 1.2.3 is refused as a whole. Without a point the
            // number is a 64-bit integer, and one too large for that is refused too.
            while (m_pos < m_s.size() && (m_s[m_pos].isDigit() || m_s[m_pos] == u'.'))
                ++m_pos;
            const QString digits = m_s.mid(start, m_pos - start);
            bool ok = false;
            if (digits.contains(u'.'))
                n->literal = digits.toDouble(&ok);
            else
                n->literal = digits.toLongLong(&ok);
            if (!ok)
                fail(u"bad number \"%1\""_s.arg(digits));
            return n;
        }
        // What follows the name decides: a point makes it a field, a parenthesis a function,
        // anything else a system value or a variable.
        const QString name = identifier();
        if (take(u'.')) {
            skipBlanks();
            if (!take(u'"'))
                fail(u"field name of %1 must be in double quotes"_s.arg(name));
            n->kind = Node::Kind::Field;
            n->name = name;
            n->field = quoted(u'"');
            return n;
        }
        if (take(u'(')) {
            const QString fn = name.toUpper();
            if (fn == u"COUNT") {
                n->kind = Node::Kind::Count;
                n->name = identifier();
            } else if (fn == u"TRIM") {
                n->kind = Node::Kind::Trim;
                n->operands.push_back(nested());
            } else {
                fail(u"unknown function %1"_s.arg(name));
            }
            if (!take(u')'))
                fail(u"missing \")\""_s);
            return n;
        }
        // Compared exactly, unlike the function names: Date is the print date, while date is a
        // variable.
        if (name == u"Page#") {
            n->kind = Node::Kind::System;
            n->system = ReportSystemValue::PageNumber;
        } else if (name == u"Date") {
            n->kind = Node::Kind::System;
            n->system = ReportSystemValue::PrintDate;
        } else if (name == u"Time") {
            n->kind = Node::Kind::System;
            n->system = ReportSystemValue::PrintTime;
        } else {
            n->kind = Node::Kind::Variable;
            n->name = name;
        }
        return n;
    }

    // A reference, so the string must outlive the parser; ReportExpression::parse() uses the
    // parser within a single statement.
    const QString &m_s;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

// Null values and texts made of digits do not count, so '1' + 2 is joined, not added.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return !v.isNull();
    default:
        return false;
    }
}

bool isInteger(const QVariant &v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

// a + b or a - b: numbers added, integers with their overflow refused, or
// texts joined.
ReportValue combine(const ReportValue &l, const ReportValue &r, bool subtract, const QString &source)
{
    const QVariant lv = l.get(), rv = r.get();
    if (isNumber(lv) && isNumber(rv)) {
        if (isInteger(lv) && isInteger(rv)) {
            const qint64 a = lv.toLongLong(), b = rv.toLongLong();
            qint64 result;
            // The builtins report a result that does not fit 64 bits instead of letting it wrap
            // round.
            if (subtract ? __builtin_sub_overflow(a, b, &result) : __builtin_add_overflow(a, b, &result))
                throw Exception(u"Invalid report expression \"%1\": %2 %3 %4 is out of range"_s.arg(
                    source, QString::number(a), subtract ? u"-"_s : u"+"_s, QString::number(b)));
            return {result};
        }
        // One floating-point operand is enough to bring both here: 1 + 0.5 gives 1.5.
        const double a = lv.toDouble(), b = rv.toDouble();
        return {subtract ? a - b : a + b};
    }
    if (subtract)
        throw Exception(u"Cannot subtract \"%1\" from \"%2\""_s.arg(r.toText(), l.toText()));
    // Terms combine from the left, so 1 + 2 + 'a' adds and then joins, while 'a' + 1 + 2 joins
    // twice. The result is a plain value, no longer tied to a field.
    return {l.toText() + r.toText()};
}

ReportValue evaluateNode(const Node &n, IReportScope &scope, const QString &source)
{
    switch (n.kind) {
    case Node::Kind::Literal:
        return {n.literal};
    case Node::Kind::Field:
        return scope.field(n.name, n.field);
    case Node::Kind::Variable:
        return {scope.variable(n.name)};
    case Node::Kind::System:
        return {scope.systemValue(n.system)};
    case Node::Kind::Count:
        return {scope.bandCount(n.name)};
    case Node::Kind::Trim:
        // The result is text even when the operand is a number, so a later + joins it.
        return {SysUtils::Trim(evaluateNode(*n.operands.front(), scope, source).toText())};
    case Node::Kind::Sum: {
        // Starts from the first term as it is; the loop folds each further term into the total.
        ReportValue total = evaluateNode(*n.operands.front(), scope, source);
        for (size_t i = 1; i < n.operands.size(); ++i)
            total = combine(total, evaluateNode(*n.operands[i], scope, source), n.subtracted[i], source);
        return total;
    }
    }
    return {};
}

void collect(const Node *n, QSet<QString> &names)
{
    if (n->kind == Node::Kind::Field)
        names.insert(n->name);
    for (const NodePtr &o : n->operands)
        collect(o.get(), names);
}

}  // namespace

ReportExpression ReportExpression::parse(const QString &source)
{
    ReportExpression e;
    // Kept for the messages of errors that appear on evaluation.
    e.m_source = source;
    e.m_root = Parser(source).parseAll();
    return e;
}

ReportValue ReportExpression::evaluate(IReportScope &scope) const
{
    return m_root ? evaluateNode(*m_root, scope, m_source) : ReportValue{};
}

void ReportExpression::collectDatasets(QSet<QString> &names) const
{
    if (m_root)
        collect(m_root.get(), names);
}

// Alternates between copying literal text and handing bracketed parts to
// ReportExpression::parse(). A closing bracket with no opening one before it is ordinary text.
ReportText ReportText::parse(const QString &text)
{
    ReportText t;
    t.m_source = text;
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            literal += text[i++];
            continue;
        }
        // The expression ends at the bracket that closes it; brackets and
        // quotes inside literals do not count.
        qsizetype j = i + 1;
        int depth = 1;
        QChar quote;
        for (; j < text.size(); ++j) {
            const QChar c = text[j];
            // Inside quotes only the same quote matters, so in [Trim('a]b')] the first closing
            // bracket does not end the expression.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'[') {
                ++depth;
            } else if (c == u']' && --depth == 0) {
                break;
            }
        }
        if (j >= text.size())
            throw Exception(u"Invalid report text \"%1\": unterminated \"[\""_s.arg(text));
        if (!literal.isEmpty()) {
            t.m_parts.push_back({literal, {}});
            literal.clear();
        }
        // The brackets themselves are left out: in "A[B]" i is 1 and j is 3, so one character from
        // position 2 is parsed. An empty pair fails with a missing operand.
        t.m_parts.push_back({{}, ReportExpression::parse(text.mid(i + 1, j - i - 1))});
        t.m_constant = false;
        i = j + 1;
    }
    if (!literal.isEmpty())
        t.m_parts.push_back({literal, {}});
    return t;
}

QString ReportText::evaluate(IReportScope &scope, const DisplayFormat &format, const CurrencyFormat &currency) const
{
    // Without brackets the source is already the result, and neither the scope nor the format is
    // consulted.
    if (m_constant)
        return m_source;
    QString out;
    for (const Part &p : m_parts) {
        if (p.expression.isNull()) {
            out += p.literal;
            continue;
        }
        const ReportValue v = p.expression.evaluate(scope);
        // The format covers each expression in the text, not the literals. Without one, a plain
        // field prints as its dataset shows it.
        if (format.isNone()) {
            out += v.toText();
            continue;
        }
        bool applied = false;
        const QString formatted = ReportFormat::format(v.get(), format, currency, &applied);
        // When the formatter does not report the format as applied, the value's own text is
        // printed instead.
        out += applied ? formatted : v.toText();
    }
    return out;
}

void ReportText::collectDatasets(QSet<QString> &names) const
{
    // Literal parts hold an expression without a root, which adds no names.
    for (const Part &p : m_parts)
        p.expression.collectDatasets(names);
}
