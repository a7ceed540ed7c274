// Query by example: criteria either are refused with the conversion error
// or render into a statement whose literals are all bound and whose names
// are all the list's columns. Each line of the input is one criterion: a
// character choosing the field, one choosing the operator, then the value.
#include "sqlcheck.h"
#include "widgets/tzsdbqbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Fuzz::SqlCheck check;
    const QString input = Fuzz::text(data, size);
    const QList<SField *> fields = check.list()->Fields();
    QList<TQbeCriterion> criteria;
    for (const QString &line : input.split(u'\n')) {
        if (line.size() < 2)
            continue;
        const SField *f = fields[line[0].unicode() % fields.size()];
        criteria.append({f->FieldName(), TQbeOperator(line[1].unicode() % (qoIsNotNull + 1)), line.mid(2)});
    }
    const bool upper = !input.isEmpty() && input[0].unicode() % 2;
    SExpr e;
    try {
        e = TZSDBQbe::BuildCondition(check.list(), criteria, upper);
    } catch (const EConvertError &) {
        return 0;
    }
    if (!e.isNone())
        check.verify(e, input);
    return 0;
}
