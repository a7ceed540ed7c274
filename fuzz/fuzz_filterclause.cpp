// The host's filter clause: a clause either is refused with the clause's
// error or, adapted to the list, renders into a statement whose literals
// are all bound and whose names are all the list's columns.
#include "forms/filterclause.h"
#include "sqlcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Fuzz::SqlCheck check;
    const QString input = Fuzz::text(data, size);
    SExpr e;
    try {
        e = FilterClause::AdaptTo(FilterClause::Parse(input), check.list());
    } catch (const EFilterClauseError &) {
        return 0;
    }
    check.verify(e, input);
    return 0;
}
