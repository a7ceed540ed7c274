#pragma once

#include <QString>

// Overwrites a secret's characters before the string lets its buffer go, so
// the text does not outlive its use in freed memory. A buffer shared with
// another string is only released: the other holder still needs the text
// and wipes it when it lets go. Literal and raw data are never written.
inline void WipeString(QString &s)
{
    if (s.isDetached()) {
        // volatile: the stores must happen although nothing reads them again
        volatile char16_t *p = reinterpret_cast<char16_t *>(s.data());
        for (qsizetype i = 0, n = s.capacity(); i < n; ++i)
            p[i] = 0;
    }
    s.clear();
}
