#include "hardening.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CNM_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define CNM_LEAK_CHECKED 1
#endif
#endif

void KeepMemoryPrivate()
{
#if defined(__linux__)
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if !defined(CNM_LEAK_CHECKED)
    // Also closes /proc/<pid>/mem and environ to the user's other processes.
    // Not in a leak-checked build: the leak checker traces its own process
    // at exit, which a process that is not dumpable refuses.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
}

QString TakeEnvironmentVariable(const char *name)
{
    // Unsetting only drops the entry from the table: its "NAME=value" text
    // stays where the process was started with it (and where /proc shows
    // it), so it is overwritten once out of the table.
    char *value = std::getenv(name);
    if (!value)
        return QString();
    const QString text = QString::fromLocal8Bit(value);
    const size_t nameLength = std::strlen(name) + 1;
    volatile char *entry = value - nameLength;
    const size_t entryLength = nameLength + std::strlen(value);
    qunsetenv(name);
    for (size_t i = 0; i < entryLength; ++i)
        entry[i] = '\0';
    return text;
}
