#include "application.h"

#include <QCoreApplication>
#include <QVariant>

namespace {
// Kept on the host's application object when there is one, so the host and
// every module it loads see the same company.
constexpr const char *kTagProperty = "Tag";
qint32 g_fallbackTag = 0;
}  // namespace

namespace Application {

qint32 Tag()
{
    if (auto *app = QCoreApplication::instance())
        return app->property(kTagProperty).toInt();
    return g_fallbackTag;
}

void SetTag(qint32 company)
{
    if (auto *app = QCoreApplication::instance())
        app->setProperty(kTagProperty, company);
    g_fallbackTag = company;
}

}  // namespace Application
