#include "dispatch.h"

#include "core/exceptions.h"
#include "dialogs.h"

#include <exception>

namespace SuiteUi {

void ReportCurrentException(QWidget *context)
{
    try {
        throw;
    } catch (const EAbort &) {
        // Abort stops an action without a word.
    } catch (const Exception &e) {
        Dialogs::ShowException(e.Message(), context);
    } catch (const std::exception &e) {
        Dialogs::ShowException(QString::fromUtf8(e.what()), context);
    } catch (...) {
        Dialogs::ShowException(QStringLiteral("Error inesperado"), context);
    }
}

bool Dispatch(QWidget *context, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        // Showing the box must not throw either: a failing box is dropped.
        try {
            ReportCurrentException(context);
        } catch (...) {
        }
        return false;
    }
}

}  // namespace SuiteUi
