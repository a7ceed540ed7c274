#pragma once

#include <QtGlobal>

// What a condition built from outside text (the host's filter clause, query
// by example, a value list's search) may hold. Within these bounds every
// parser and renderer stays in bounded stack and time, and a statement
// keeps well below the engines' own limits (SQLite's expression depth,
// PostgreSQL's 65,535 parameters).
namespace ConditionLimits {

// Levels of parentheses and NOTs, one inside the other, as written.
constexpr int MaxDepth = 200;
// Levels of AND, OR and NOT one inside the other, as the condition holds
// them. The bound is the engines': SQLite's parser gives up at about thirty
// nested operators ("parser stack overflow"); the server adds a few levels
// of its callers' conditions (company, value list) around the clause.
constexpr int MaxLogicalDepth = 16;
// What the server renders, the callers' conditions included.
constexpr int MaxServerLogicalDepth = MaxLogicalDepth + 8;
// Characters of a clause or of one typed value.
constexpr qsizetype MaxLength = 32768;
// Comparisons, LIKEs, BETWEENs, IN lists and NULL tests of one condition.
constexpr int MaxTerms = 1000;
// Values of one IN list.
constexpr int MaxListItems = 1000;

}  // namespace ConditionLimits
