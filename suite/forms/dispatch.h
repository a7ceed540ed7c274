#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

// Runs UI handlers so that no exception crosses the Qt event loop: what
// escapes a handler is shown in the standard error box (EAbort silently)
// and the event loop goes on, as the toolchain's application object does.
namespace Ui {

// Runs handler; true when it returned normally. context is the widget the
// error box is shown over (may be null).
bool Dispatch(QWidget *context, const std::function<void()> &handler);

// The box for an exception already caught: the message of the module's
// errors, what() of a std::exception, a fixed text for anything else.
void ReportCurrentException(QWidget *context);

// Connects a signal to a handler that runs through Dispatch. The handler
// takes the signal's arguments, or none of them.
template<typename Sender, typename Signal, typename Handler>
QMetaObject::Connection Connect(Sender *sender, Signal signal, QWidget *context, Handler handler)
{
    QPointer<QWidget> guard(context);
    return QObject::connect(sender, signal, context, [guard, handler = std::move(handler)](auto &&...args) {
        Dispatch(guard.data(), [&] {
            if constexpr (std::is_invocable_v<Handler &, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    });
}

}  // namespace Ui
