#pragma once

// What the fuzz targets share: the input as text, and a failed property
// reported with the input that broke it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken property is a finding like a crash: libFuzzer keeps the input.
[[noreturn]] inline void violated(const char *property, const QString &detail = QString())
{
    std::fprintf(stderr, "property violated: %s\n%s\n", property, detail.left(2000).toUtf8().constData());
    std::abort();
}

inline void check(bool holds, const char *property, const QString &detail = QString())
{
    if (!holds)
        violated(property, detail);
}

}  // namespace Fuzz
