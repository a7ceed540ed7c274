#pragma once

// The module's whole contract with its host: twelve entry points with C
// linkage, found by name. Text handed in stays the host's; the module copies
// what it keeps.

#include "bstr.h"

#include <QtGlobal>

// On x86-64 every form below uses the platform's one calling convention.
// On 32-bit Windows the W forms are stdcall; the plain forms there keep the
// compiler's default, the host toolchain's register convention having no
// equivalent in C.
#if defined(_WIN32) && !defined(_WIN64)
#define CNM_WINAPI __stdcall
#else
#define CNM_WINAPI
#endif

#if defined(CNM_BUILDING_MODULE)
#if defined(_WIN32)
#define CNM_EXPORT __declspec(dllexport)
#else
#define CNM_EXPORT __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define CNM_EXPORT __declspec(dllimport)
#else
#define CNM_EXPORT
#endif

// After a load call the application object carries, as this dynamic
// property, a QVariantMap of the session the call stored, keyed by the
// globals' names, the password masked: the module's globals are its own.
#define CNM_SESSION_PROPERTY "CNmPrdefSession"

#ifdef __cplusplus
extern "C" {
#endif

// Loads the session: argument 1 is reserved and ignored; then protocol,
// alias, server, user, password, company, filter parameters and
// "version;date". Returns the maintenance window's native id, not shown,
// or 0 when the load failed (the error has been shown).
CNM_EXPORT quint32 CNM_WINAPI ZOpLoadDllW(qint32 reserved, const char16_t *protocol, const char16_t *alias,
                                          const char16_t *server, const char16_t *user, const char16_t *password,
                                          const char16_t *company, const char16_t *filter, const char16_t *versionDate);
CNM_EXPORT quint32 ZOpLoadDll(qint32 reserved, BSTR protocol, BSTR alias, BSTR server, BSTR user, BSTR password,
                              BSTR company, BSTR filter, BSTR versionDate);
// Destroys the dialog, closes and destroys the window, destroys the data
// module. A second call does nothing.
CNM_EXPORT void ZOpUnLoadDll(void);

// The identity of the module's counterpart on the second server tier. The W
// forms store into *out, and return, the address of the module's own static
// null-terminated text, valid while the library is loaded. The plain forms
// free what *result held and store a new copy there.
CNM_EXPORT const char16_t *CNM_WINAPI getServerGuidNetW(const char16_t **out);
CNM_EXPORT const char16_t *CNM_WINAPI getServerNameNetW(const char16_t **out);
CNM_EXPORT const char16_t *CNM_WINAPI getServerPublicTW(const char16_t **out);
CNM_EXPORT void getServerGuidNet(BSTR *result);
CNM_EXPORT void getServerNameNet(BSTR *result);
CNM_EXPORT void getServerPublicT(BSTR *result);

// Sizing, forwarded to the maintenance window; nothing happens while no
// window is loaded. First the width, then the height; CambiarTamanoW takes
// both as decimal text and resizes nothing when one is not an integer.
CNM_EXPORT void CambiarAltura(qint32 height);
CNM_EXPORT void CambiarTamano(qint32 width, qint32 height);
CNM_EXPORT void CNM_WINAPI CambiarTamanoW(const char16_t *width, const char16_t *height);

#ifdef __cplusplus
}
#endif
