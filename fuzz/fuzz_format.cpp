// Display formats: a format gives a text of bounded size or the format's
// error, for numbers and for dates, never an overflow or a huge padding.
#include "core/exceptions.h"
#include "fuzzsupport.h"
#include "reportformat.h"

#include <QDateTime>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    const QString pattern = Fuzz::text(data, size);
    // one conversion, its width and precision at most 255, a double at most 309 digits
    const qsizetype bound = pattern.size() + 2 * 255 + 400;
    try {
        const QString text = ReportFormat::formatNumber(value, pattern, CurrencyFormat());
        Fuzz::check(text.size() <= bound, "a number's text is bounded", pattern);
    } catch (const Exception &e) {
        Fuzz::check(e.Message().startsWith(QStringLiteral("Invalid number format \"") + pattern + u'"'),
                    "the format's own error, naming the format as written", e.Message());
    }
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 58, 7));
    // the longest a run of letters can expand to is a day or month name
    const QString text = ReportFormat::formatDateTime(when, pattern);
    Fuzz::check(text.size() <= pattern.size() * 16 + 16, "a date's text is bounded", pattern);
    return 0;
}
