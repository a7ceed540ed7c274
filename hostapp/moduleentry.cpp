/*
 * Finds the module library on disk, resolves its entry points and passes calls on to them with
 * UTF-16 strings. open() must succeed before load(), which calls the resolved pointer without a
 * check; resize() does nothing until load() has been called. m_loaded tracks the session and
 * m_library the library, so close() can be called twice and the destructor can rely on it.
 */
#include "moduleentry.h"

#include "core/wipestring.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>

namespace {

// The pointer borrows the string's own buffer: it holds only while s lives and is not modified.
const char16_t *utf16(const QString &s)
{
    return reinterpret_cast<const char16_t *>(s.utf16());
}

}  // namespace

ModuleEntry::~ModuleEntry()
{
    close();
}

bool ModuleEntry::open()
{
    const QString name = QStringLiteral("CNmPrdef");
    const QDir here(QCoreApplication::applicationDirPath());
    QStringList candidates{here.filePath(name), here.filePath(QStringLiteral(CNM_MODULE_DIR_FROM_BIN "/") + name)};
    // An installed zhost never reaches into a build tree, whatever is left there.
    if (here == QDir(QStringLiteral(CNM_BUILD_BIN_DIR)))
        candidates.append(QDir(QStringLiteral(CNM_BUILD_LIB_DIR)).filePath(name));
    candidates.append(name);
    QStringList failures;
    for (const QString &candidate : candidates) {
        m_library.setFileName(candidate);
        if (m_library.load())
            break;
        failures << m_library.errorString();
    }
    if (!m_library.isLoaded()) {
        m_error = failures.join(u'\n');
        return false;
    }

    m_load = reinterpret_cast<LoadW>(m_library.resolve("ZOpLoadDllW"));
    m_unload = reinterpret_cast<UnLoad>(m_library.resolve("ZOpUnLoadDll"));
    m_size = reinterpret_cast<SizeW>(m_library.resolve("CambiarTamanoW"));
    if (!m_load || !m_unload || !m_size) {
        m_error = QStringLiteral("%1 lacks the module's entry points").arg(m_library.fileName());
        m_library.unload();
        return false;
    }
    return true;
}

quint32 ModuleEntry::load(Arguments &a)
{
    // Set before the call, so close() calls the module's unload even when load() returned 0.
    m_loaded = true;
    // Runs after m_load has returned, so the module still reads the password intact.
    const auto wipe = qScopeGuard([&a] { WipeString(a.password); });
    return m_load(0, utf16(a.protocol), utf16(a.alias), utf16(a.server), utf16(a.user), utf16(a.password),
                  utf16(a.company), utf16(a.filter), utf16(a.versionDate));
}

void ModuleEntry::resize(int width, int height)
{
    if (!m_loaded)
        return;
    const QString w = QString::number(width);
    const QString h = QString::number(height);
    m_size(utf16(w), utf16(h));
}

void ModuleEntry::close()
{
    if (m_loaded) {
        m_unload();
        m_loaded = false;
    }
    if (m_library.isLoaded())
        m_library.unload();
}
