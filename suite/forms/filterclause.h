#pragma once

#include "core/exceptions.h"
#include "net/appserver.h"

#include <QStringList>

class SClientDataSet;

// The host's filter clause is text such as
//   AND COD_EMPL = 5 AND (NRO_CONT LIKE 'A%' OR FEC_DEJA >= '2024-01-31')
// appended, in the suite, to a list's own conditions. Here it is parsed
// into a condition whose literals the server binds as parameters; nothing
// of the text reaches the SQL.
//
// Grammar (keywords in any case):
//   clause    := AND expr
//   expr      := term { OR term }
//   term      := factor { AND factor }
//   factor    := NOT factor | '(' expr ')' | predicate
//   predicate := operand ( cmp operand
//                        | [NOT] IN '(' literal { ',' literal } ')'
//                        | [NOT] BETWEEN operand AND operand
//                        | [NOT] LIKE operand
//                        | IS [NOT] NULL )
//   cmp       := = | <> | != | < | <= | > | >=
//   operand   := column | literal
//   column    := name [ '.' name ]  (a qualifier is dropped) | "quoted name"
//   literal   := ['-'] number | 'text' ('' is a quote)
class EFilterClauseError : public Exception
{
public:
    using Exception::Exception;
};

namespace FilterClause {

// Raises EFilterClauseError saying what was expected where.
SExpr Parse(const QString &clause);

// Column names the condition uses, upper-cased, each once.
QStringList Columns(const SExpr &e);

// Checks the columns against the dataset's data fields (when it declares
// any) and gives literals compared with a date or text column that type:
// dates written as 'yyyy-MM-dd' or in the short date format. Raises
// EFilterClauseError for a column the list does not have or a date that is
// none.
SExpr AdaptTo(const SExpr &e, const SClientDataSet *ds);

}  // namespace FilterClause
