/*
 * The constructor does the setup once: it opens an engine on a fresh file, creates the table, and
 * derives from the table's own description both the dataset's fields and the pattern of permitted
 * text. A caller builds an expression over list() and hands it to verify(), which renders it,
 * strips the permitted text, counts the placeholders and has the engine describe the result. A
 * property that fails aborts the process, so verify() returns normally only when each check has
 * held.
 */
#pragma once

// A condition as the server renders it, checked: every literal is a bound
// parameter, every name a column of the list, and the engine parses the
// statement. The list is a table of an empty SQLite database of its own.

#include "fuzzsupport.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "engine.h"
#include "whereclause.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace Fuzz {

class SqlCheck
{
public:
    SqlCheck()
    {
        Fuzz::check(m_dir.isValid(), "a temporary folder");
        m_engine = Engine::open(
            {QStringLiteral("sqlite"), m_dir.filePath(QStringLiteral("fuzz.sqlite")), {}, {}, {}, {}},
            Engine::Mode::Maintain);
        m_engine->executeScript(QStringLiteral("CREATE TABLE T (COD_EMPL SMALLINT, NRO_CONT CHAR(10), "
                                               "NOM_EMPL VARCHAR(40), FEC_DEJA TIMESTAMP, VAL_NOVE DOUBLE PRECISION)"));
        m_columns = m_engine->describe({QStringLiteral("SELECT * FROM T"), {}});
        m_list = std::make_unique<SClientDataSet>(QStringLiteral("QryFuzz"));
        for (const SColumn &c : std::as_const(m_columns))
            m_list->AddField(QStringLiteral("QryFuzz") + c.name, {c.name, c.type, c.size});
        // A calculated field is in the list but not in m_columns, so its name is not in the
        // permitted pattern either.
        m_list->AddField(QStringLiteral("QryFuzzDtfNombre"),
                         {QStringLiteral("DtfNombre"), ftString, 50, false, {}, fkCalculated});

        QStringList names;
        // Escaped because the dot after q would otherwise match any character.
        for (const SColumn &c : std::as_const(m_columns))
            names.append(QRegularExpression::escape(QStringLiteral("q.") + m_engine->quoteIdentifier(c.name)));
        // Everything the renderer may write besides names and placeholders.
        m_allowed = QRegularExpression(
            QStringLiteral("%1|\\?\\d+|\\b(?:AND|OR|NOT|IN|BETWEEN|LIKE|IS|NULL|ESCAPE|RTRIM)\\b|<>|<=|>=|[=<>(),]|"
                           "'\\\\'|\\b1 = 0\\b|\\s+")
                .arg(names.join(u'|')));
    }

    const SClientDataSet *list() const { return m_list.get(); }

    // Renders e over the list and checks the statement.
    void verify(const SExpr &e, const QString &input) const
    {
        // The base query binds nothing, so each argument in the rendered statement comes from the
        // condition.
        const SqlStatement query{QStringLiteral("SELECT * FROM T"), {}};
        SqlStatement st;
        try {
            st = WhereClause::append(*m_engine, query, m_columns, e);
        } catch (const Exception &err) {
            violated("the server renders what the client built", input + u'\n' + err.Message());
        }
        const qsizetype where = st.text.indexOf(QStringLiteral(") q WHERE "));
        Fuzz::check(where > 0, "the condition follows the list's query", st.text);
        // Ten is the length of the marker searched for above, so rest starts at the condition
        // itself.
        QString rest = st.text.mid(where + 10);
        // What survives the removal is foreign text: "= ?1" vanishes, while "= 5" leaves the 5 and
        // fails.
        rest.remove(m_allowed);
        Fuzz::check(rest.isEmpty(), "nothing but columns, placeholders and operators", input + u'\n' + st.text);
        static const QRegularExpression placeholder(QStringLiteral("\\?(\\d+)"));
        qsizetype placeholders = 0;
        for (auto it = placeholder.globalMatch(st.text); it.hasNext(); it.next())
            ++placeholders;
        // Two values need two placeholders and two arguments; ?1 written twice for one argument
        // counts 2 against 1.
        Fuzz::check(placeholders == st.args.size() && placeholders == literals(e), "every literal bound once",
                    input + u'\n' + st.text);
        try {
            // The description is discarded; only whether the call raises matters.
            m_engine->describe(st);
        } catch (const Exception &err) {
            violated("the engine parses the statement", input + u'\n' + st.text + u'\n' + err.Message());
        }
    }

private:
    static qsizetype literals(const SExpr &e)
    {
        qsizetype n = e.kind == SExpr::Value ? 1 : 0;
        for (const SExpr &a : e.args)
            n += literals(a);
        return n;
    }

    // Declared before the engine, so it is destroyed after it and the folder outlives the open
    // database.
    QTemporaryDir m_dir;
    std::unique_ptr<Engine> m_engine;
    QList<SColumn> m_columns;
    std::unique_ptr<SClientDataSet> m_list;
    QRegularExpression m_allowed;
};

}  // namespace Fuzz
