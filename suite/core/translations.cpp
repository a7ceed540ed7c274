/*
 * Loads the translators for the current locale into the application and keeps them in one list, so
 * that a later install or the destructor can withdraw and delete them together. The message test
 * at the end uses the same translations: it looks for both the English and the translated wording.
 */
#include "translations.h"

#include "exceptions.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The module's own texts travel inside the library, under this prefix.
constexpr auto kModuleFolder = ":/i18n";

}  // namespace

STranslations::STranslations() = default;

STranslations::~STranslations()
{
    Remove();
}

bool STranslations::Install()
{
    Remove();
    if (!QCoreApplication::instance())
        return false;
    const QLocale locale;
    const struct
    {
        const char *name;
        QString folder;
    } sources[] = {
        {"cnmprdef", QString::fromLatin1(kModuleFolder)},
        {"qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
    };
    for (const auto &source : sources) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, QString::fromLatin1(source.name), QStringLiteral("_"), source.folder))
            continue;
        // The list takes ownership only of an accepted translator; a refused one is deleted by its
        // unique_ptr.
        if (QCoreApplication::installTranslator(translator.get()))
            m_installed.append(translator.release());
    }
    return !m_installed.isEmpty();
}

void STranslations::Remove()
{
    for (QTranslator *t : std::as_const(m_installed)) {
        // Without an application object there is nothing to withdraw from, but the translators
        // must still be deleted.
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(t);
        delete t;
    }
    m_installed.clear();
}

bool IsKeyViolationText(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("KEY VIOLATION")))
        return true;
    const QString translated = QCoreApplication::translate("CNmPrdef", "Key violation. ").trimmed();
    // contains() is true for an empty text, hence the isEmpty() test.
    return !translated.isEmpty() && upper.contains(translated.toUpper());
}
