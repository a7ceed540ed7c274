#pragma once

#include "CNmPrdef.h"

#include <QLibrary>
#include <QString>

// The module library as the suite's host sees it: loaded by name, reached
// through its W entry points only.
class ModuleEntry
{
public:
    struct Arguments
    {
        QString protocol, alias, server, user, password, company, filter, versionDate;
    };

    ModuleEntry() = default;
    ~ModuleEntry();
    ModuleEntry(const ModuleEntry &) = delete;
    ModuleEntry &operator=(const ModuleEntry &) = delete;

    // Looks next to the executable, then in the installed module folder
    // beside it, then (from the build tree only) in the build's library
    // folder, then where the system loader looks. Returns false with error() set.
    bool open();
    QString error() const { return m_error; }
    QString fileName() const { return m_library.fileName(); }

    // The window's native id, 0 when the module refused (it has said why).
    // The module keeps its own copy of the password: the host's is wiped
    // once handed over.
    quint32 load(Arguments &args);
    void resize(int width, int height);
    // Unloads the session, then releases the library.
    void close();

private:
    // Resolved at run time; the declarations only lend their types.
    using LoadW = decltype(&ZOpLoadDllW);
    using UnLoad = decltype(&ZOpUnLoadDll);
    using SizeW = decltype(&CambiarTamanoW);

    QLibrary m_library;
    QString m_error;
    LoadW m_load = nullptr;
    UnLoad m_unload = nullptr;
    SizeW m_size = nullptr;
    bool m_loaded = false;
};
