// The comma text of program paths: items written back as comma text (quoted
// where they must be) split into the same items.
#include "commatext.h"
#include "fuzzsupport.h"

namespace {

QString quoted(const QString &item)
{
    const bool plain = !item.isEmpty() && !item.contains(u',') && !item.startsWith(u'"') && item.trimmed() == item;
    if (plain)
        return item;
    QString q = item;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = Fuzz::text(data, size);
    const QStringList items = CommaText::Split(input);
    Fuzz::check(items.size() <= input.count(u',') + 1, "no more items than commas allow", input);
    if (items.isEmpty())
        return 0;
    QStringList written;
    for (const QString &item : items)
        written.append(quoted(item));
    const QStringList again = CommaText::Split(written.join(u','));
    Fuzz::check(again == items, "written and split again, the same items", input + u'\n' + written.join(u','));
    return 0;
}
