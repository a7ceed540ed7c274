// The entry points. Each one converts the host's text, runs its work and
// keeps every error on this side of the boundary: what is raised is shown
// in the standard error box and the call returns its neutral result.

#include "CNmPrdef.h"

#include "lifecycle.h"
#include "serveridentity.h"
#include "session.h"

#include "core/sysutils.h"
#include "ui/dispatch.h"
#include "forms/tfrmformamaestro.h"
#include "session/globals.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

// A null pointer is the empty text.
QString fromW(const char16_t *s)
{
    return s ? QString::fromUtf16(s) : QString();
}

QString fromBstr(BSTR b)
{
    return b ? QString::fromUtf16(reinterpret_cast<const char16_t *>(b), SysStringLen(b)) : QString();
}

// Runs f through the framework's dispatcher, which shows what it raises in
// the standard error box; returns false when it raised. Nothing gets past.
template<typename F>
bool atBorder(F &&f) noexcept
{
    try {
        return SuiteUi::Dispatch(Lifecycle::MasterWindow(), f);
    } catch (...) {
        return false;
    }
}

// The host's texts are copied inside the guard too: even that allocates.
template<typename Arguments>
quint32 load(Arguments &&arguments)
{
    quint32 handle = 0;
    atBorder([&] {
        StoreSession(arguments());
        // The host reads what was stored even when the creation below fails.
        if (auto *app = QCoreApplication::instance())
            app->setProperty(CNM_SESSION_PROPERTY, SessionSnapshot());
        handle = Lifecycle::Create();
    });
    return handle;
}

const char16_t *constantW(const char16_t *text, const char16_t **out)
{
    if (out)
        *out = text;
    return text;
}

void constantBstr(const char16_t *text, BSTR *result)
{
    if (!result)
        return;
    SysFreeString(*result);
    *result = SysAllocString(reinterpret_cast<const OLECHAR *>(text));
}

}  // namespace

extern "C" {

quint32 CNM_WINAPI ZOpLoadDllW(qint32, const char16_t *protocol, const char16_t *alias, const char16_t *server,
                               const char16_t *user, const char16_t *password, const char16_t *company,
                               const char16_t *filter, const char16_t *versionDate)
{
    return load([&] {
        return LoadArguments{fromW(protocol), fromW(alias),   fromW(server), fromW(user),
                             fromW(password), fromW(company), fromW(filter), fromW(versionDate)};
    });
}

quint32 ZOpLoadDll(qint32, BSTR protocol, BSTR alias, BSTR server, BSTR user, BSTR password, BSTR company, BSTR filter,
                   BSTR versionDate)
{
    return load([&] {
        return LoadArguments{fromBstr(protocol), fromBstr(alias),   fromBstr(server), fromBstr(user),
                             fromBstr(password), fromBstr(company), fromBstr(filter), fromBstr(versionDate)};
    });
}

void ZOpUnLoadDll(void)
{
    atBorder([] { Lifecycle::Destroy(); });
    // The session ends with its objects: none of its texts, the password
    // least of all, stays behind in the host's memory.
    atBorder([] { ResetSessionGlobals(); });
}

const char16_t *CNM_WINAPI getServerGuidNetW(const char16_t **out)
{
    return constantW(ServerIdentity::kGuidNet, out);
}

const char16_t *CNM_WINAPI getServerNameNetW(const char16_t **out)
{
    return constantW(ServerIdentity::kNameNet, out);
}

const char16_t *CNM_WINAPI getServerPublicTW(const char16_t **out)
{
    return constantW(ServerIdentity::kPublicKeyToken, out);
}

void getServerGuidNet(BSTR *result)
{
    constantBstr(ServerIdentity::kGuidNet, result);
}

void getServerNameNet(BSTR *result)
{
    constantBstr(ServerIdentity::kNameNet, result);
}

void getServerPublicT(BSTR *result)
{
    constantBstr(ServerIdentity::kPublicKeyToken, result);
}

void CambiarAltura(qint32 height)
{
    atBorder([height] {
        if (TfrmFormaMaestro *w = Lifecycle::MasterWindow())
            w->CambiarAltura(height);
    });
}

void CambiarTamano(qint32 width, qint32 height)
{
    atBorder([width, height] {
        if (TfrmFormaMaestro *w = Lifecycle::MasterWindow())
            w->CambiarTamano(width, height);
    });
}

void CNM_WINAPI CambiarTamanoW(const char16_t *width, const char16_t *height)
{
    atBorder([width, height] {
        if (TfrmFormaMaestro *w = Lifecycle::MasterWindow()) {
            // Both converted before anything is resized.
            const qint32 a = SysUtils::StrToInt(fromW(width));
            const qint32 b = SysUtils::StrToInt(fromW(height));
            w->CambiarTamano(a, b);
        }
    });
}

}  // extern "C"
