// The host's filter-parameter text: splitting loses, adds and reorders no
// character above U+0020 other than the double quote.
#include "filterparams.h"
#include "fuzzsupport.h"

namespace {

QString significant(const QString &s)
{
    QString r;
    for (const QChar c : s) {
        if (c.unicode() > 0x20 && c != u'"')
            r += c;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = Fuzz::text(data, size);
    const QStringList params = SplitFilterParams(input);
    Fuzz::check(significant(params.join(QString())) == significant(input), "splitting keeps every character", input);
    const QString clause = LastAndClause(params);
    Fuzz::check(clause.isEmpty() || params.contains(clause), "the clause is one of the parameters", input);
    return 0;
}
