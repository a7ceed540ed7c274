#pragma once

#include "engine.h"

namespace WhereClause {

// The statement with the condition appended, as a filter over the query's
// own answer. Column names must be columns of that answer (without regard
// to case); values become placeholders; only the operators of SExpr exist.
SqlStatement append(const Engine &engine, const SqlStatement &query, const QList<SColumn> &columns, const SExpr &where);

}  // namespace WhereClause
