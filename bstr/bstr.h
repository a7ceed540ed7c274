#pragma once

// BSTR: the length-prefixed UTF-16 text the host and the module exchange.
// The pointer addresses the first character; the four bytes before it hold
// the length in bytes (terminator excluded) and one null character follows.
// A null pointer is the empty text. Windows has the allocator in the system;
// elsewhere cnm_bstr provides it under the same names, shared by host and
// module so that whichever side frees a text frees it with the allocator
// that made it.

#if defined(_WIN32)

#include <windows.h>
#include <oleauto.h>

#define CNM_BSTR_API

#else

#include <stdint.h>

#if defined(CNM_BSTR_BUILDING)
#define CNM_BSTR_API __attribute__((visibility("default")))
#else
#define CNM_BSTR_API
#endif

typedef char16_t OLECHAR;
typedef OLECHAR *BSTR;

#ifdef __cplusplus
extern "C" {
#endif

// A copy of the null-terminated text s; null for a null s.
CNM_BSTR_API BSTR SysAllocString(const OLECHAR *s);
// A text of len characters copied from s, or zero-filled when s is null.
CNM_BSTR_API BSTR SysAllocStringLen(const OLECHAR *s, unsigned int len);
CNM_BSTR_API void SysFreeString(BSTR b);
// Characters, not bytes; 0 for null.
CNM_BSTR_API unsigned int SysStringLen(BSTR b);

// Texts allocated and not yet freed, for tests that check ownership.
CNM_BSTR_API long CnmBstrLiveCount(void);

#ifdef __cplusplus
}
#endif

#endif
