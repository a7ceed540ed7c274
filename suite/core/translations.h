#pragma once

#include <QList>

#include <memory>

class QTranslator;

// The module's texts and Qt's own (buttons of message boxes, the file
// dialog) in the interface language. The framework's source texts are
// English; a language without a translation keeps them.
class STranslations
{
public:
    STranslations();
    ~STranslations();
    STranslations(const STranslations &) = delete;
    STranslations &operator=(const STranslations &) = delete;

    // Installs the translations of the current locale's interface languages
    // into the application; false when none was found.
    bool Install();
    // Takes out what Install put in; also done by the destructor.
    void Remove();

private:
    QList<QTranslator *> m_installed;
};
