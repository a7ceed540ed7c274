// The expressions of template texts: a text either is refused with the
// template's error or evaluates, to the same result every time, or to the
// template's error.
#include "core/exceptions.h"
#include "fuzzsupport.h"
#include "reportexpression.h"

#include <QDateTime>

namespace {

// Every name reads as something: numbers, texts and dates, nulls too.
class Scope : public IReportScope
{
public:
    ReportValue field(const QString &, const QString &field) override { return {valueOf(field)}; }
    QVariant variable(const QString &name) override { return valueOf(name); }
    QVariant systemValue(ReportSystemValue which) override
    {
        return which == ReportSystemValue::PageNumber ? QVariant(3)
                                                      : QVariant(QDateTime(QDate(2024, 1, 31), QTime(8, 0)));
    }
    int bandCount(const QString &band) override { return int(band.size()); }

private:
    static QVariant valueOf(const QString &name)
    {
        switch (name.size() % 6) {
        case 0:
            return QVariant(qint64(9223372036854775807LL) - name.size());
        case 1:
            return QVariant(name.size() * 0.5);
        case 2:
            return QVariant(name);
        case 3:
            return QVariant();
        case 4:
            return QVariant(-2147483647 - 1);
        default:
            return QVariant(QDate(2024, 2, 29));
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = Fuzz::text(data, size);
    ReportText text;
    try {
        text = ReportText::parse(input);
    } catch (const Exception &) {
        return 0;
    }
    Fuzz::check(text.source() == input, "the text keeps its source", input);
    QSet<QString> names;
    text.collectDatasets(names);
    Scope scope;
    QString first;
    try {
        first = text.evaluate(scope, {}, CurrencyFormat());
    } catch (const Exception &) {
        return 0;
    }
    Fuzz::check(text.evaluate(scope, {}, CurrencyFormat()) == first, "the same result every time", input);
    return 0;
}
