// The integer conversion the sizing entry point applies to its texts: a
// value whose text converts back to it, or the conversion error.
#include "core/exceptions.h"
#include "core/sysutils.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = Fuzz::text(data, size);
    qint32 value = 0;
    try {
        value = SysUtils::StrToInt(input);
    } catch (const EConvertError &) {
        qint32 ignored;
        Fuzz::check(!SysUtils::TryStrToInt(input, ignored), "StrToInt and TryStrToInt agree", input);
        return 0;
    }
    qint32 tried = 0;
    Fuzz::check(SysUtils::TryStrToInt(input, tried) && tried == value, "StrToInt and TryStrToInt agree", input);
    const QString text = QString::number(value);
    Fuzz::check(SysUtils::StrToInt(text) == value, "the value's text converts back to it", input);
    return 0;
}
