// The text-to-value conversions of the fields, in the session's formats: a
// text either raises the conversion error or gives a value whose text
// converts back to the same value. The first character chooses the field's
// type and the short date format; the rest is the text.
#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "fuzzsupport.h"

#include <cmath>

namespace {

struct Fields
{
    SClientDataSet list{QStringLiteral("QryFuzz")};
    QList<SField *> all;

    Fields()
    {
        SysUtils::PinLocalTimeZone();
        all = {list.AddField(QStringLiteral("QryFuzzS"), {QStringLiteral("S"), ftSmallint}),
               list.AddField(QStringLiteral("QryFuzzI"), {QStringLiteral("I"), ftInteger}),
               list.AddField(QStringLiteral("QryFuzzF"), {QStringLiteral("F"), ftFloat}),
               list.AddField(QStringLiteral("QryFuzzD"), {QStringLiteral("D"), ftDateTime}),
               list.AddField(QStringLiteral("QryFuzzT"), {QStringLiteral("T"), ftString, 10})};
    }
};

bool same(const SField *f, const QVariant &a, const QVariant &b)
{
    // The text of a date-time holds whole seconds, while a typed text may
    // carry milliseconds ("13:04:00.2"): the same value to the second.
    if (f->DataType() == ftDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x.date() == y.date() && x.time().hour() == y.time().hour() && x.time().minute() == y.time().minute()
               && x.time().second() == y.time().second();
    }
    if (f->DataType() != ftFloat)
        return a == b;
    // the text holds 15 significant digits
    const double x = a.toDouble(), y = b.toDouble();
    return x == y || std::fabs(x - y) <= 1e-14 * std::max(std::fabs(x), std::fabs(y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fields fields;
    static const char *const dateFormats[] = {"dd/MM/yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "d.M.yyyy"};
    if (size < 1)
        return 0;
    const SField *f = fields.all[data[0] % fields.all.size()];
    SysUtils::SetShortDateFormat(QLatin1String(dateFormats[(data[0] / 8) % 4]));
    const QString input = Fuzz::text(data + 1, size - 1);
    QVariant value;
    try {
        value = f->Coerce(input);
    } catch (const EConvertError &) {
        return 0;
    } catch (const Exception &e) {
        Fuzz::violated("only the conversion error", input + u'\n' + e.Message());
    }
    const QString text = f->TextOf(value);
    QVariant again;
    try {
        again = f->Coerce(text);
    } catch (const Exception &e) {
        Fuzz::violated("the value's text converts", input + u'\n' + text + u'\n' + e.Message());
    }
    Fuzz::check(same(f, again, value), "the value's text converts back to the same value",
                input + u'\n' + text + u'\n' + f->TextOf(again));
    // milliseconds aside, which the text does not hold
    const bool fraction = f->DataType() == ftDateTime && value.toDateTime().time().msec() != 0;
    Fuzz::check(fraction || f->TextOf(again) == text, "the text of a value is stable", input + u'\n' + text);
    return 0;
}
