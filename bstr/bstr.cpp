/*
 * Builds length-prefixed texts on malloc: one block holds the byte count, the characters and a
 * terminator, and callers get a pointer just past the count. Freeing and measuring step back to
 * that prefix, so a non-null pointer must come from the allocators here. A process-wide counter
 * follows allocations and frees.
 */
#include "bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kPrefix = sizeof(uint32_t);
// The prefix holds a 32-bit byte count.
constexpr unsigned int kMaxChars = (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

std::atomic<long> g_live{0};

uint32_t *prefixOf(BSTR b)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(b) - kPrefix);
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const OLECHAR *s, unsigned int len)
{
    if (len > kMaxChars)
        return nullptr;
    // For len 3, bytes is 6 and the block 4 + 6 + 2 = 12; SysStringLen later returns 6 / 2 = 3.
    const std::size_t bytes = std::size_t(len) * sizeof(OLECHAR);
    // malloc's alignment keeps the characters after the prefix aligned.
    void *block = std::malloc(kPrefix + bytes + sizeof(OLECHAR));
    if (!block)
        return nullptr;
    const uint32_t byteLen = uint32_t(bytes);
    std::memcpy(block, &byteLen, kPrefix);
    auto *text = reinterpret_cast<OLECHAR *>(static_cast<char *>(block) + kPrefix);
    if (s)
        std::memcpy(text, s, bytes);
    else
        std::memset(text, 0, bytes);
    text[len] = 0;
    g_live.fetch_add(1, std::memory_order_relaxed);
    return text;
}

BSTR SysAllocString(const OLECHAR *s)
{
    if (!s)
        return nullptr;
    std::size_t n = 0;
    while (s[n])
        ++n;
    // Checked before the cast, which could wrap a larger count to a small, valid-looking length.
    if (n > kMaxChars)
        return nullptr;
    return SysAllocStringLen(s, unsigned(n));
}

void SysFreeString(BSTR b)
{
    if (!b)
        return;
    std::free(prefixOf(b));
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

unsigned int SysStringLen(BSTR b)
{
    if (!b)
        return 0;
    uint32_t byteLen;
    std::memcpy(&byteLen, prefixOf(b), kPrefix);
    return byteLen / sizeof(OLECHAR);
}

long CnmBstrLiveCount(void)
{
    return g_live.load(std::memory_order_relaxed);
}

}  // extern "C"
