// The report template: a template that loads saves, and what it saves loads
// back to a template that saves to the same text.
#include "core/exceptions.h"
#include "fuzzsupport.h"
#include "reporttemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray saved;
    try {
        saved = ReportTemplate::fromJson(input).toJson();
    } catch (const Exception &) {
        return 0;
    }
    QByteArray again;
    try {
        again = ReportTemplate::fromJson(saved).toJson();
    } catch (const Exception &e) {
        Fuzz::violated("what is saved loads", QString::fromUtf8(saved) + u'\n' + e.Message());
    }
    Fuzz::check(again == saved, "saved, loaded and saved again, the same text",
                QString::fromUtf8(saved) + QStringLiteral("\n---\n") + QString::fromUtf8(again));
    return 0;
}
