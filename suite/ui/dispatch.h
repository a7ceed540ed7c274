#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// Runs UI handlers so that no exception crosses the Qt event loop: what
// escapes a handler is shown in the standard error box (EAbort silently)
// and the event loop goes on, as the toolchain's application object does.
namespace SuiteUi {

// Runs handler; true when it returned normally. context is the widget the
// error box is shown over (may be null).
bool Dispatch(QWidget *context, const std::function<void()> &handler);

// The box for an exception already caught: the message of the module's
// errors, what() of a std::exception, a fixed text for anything else.
void ReportCurrentException(QWidget *context);

namespace detail {

template<typename Handler, typename Tuple, std::size_t... I>
constexpr bool invocableWith(std::index_sequence<I...>)
{
    return std::is_invocable_v<const Handler &, std::tuple_element_t<I, Tuple>...>;
}

// Calls handler with as many of the arguments, from the first, as it takes.
template<std::size_t N, typename Handler, typename Tuple>
void callWithPrefix(const Handler &handler, const Tuple &args)
{
    if constexpr (invocableWith<Handler, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            handler(std::get<I>(args)...);
        }
        (std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "the handler takes none of the signal's arguments");
        if constexpr (N > 0)
            callWithPrefix<N - 1>(handler, args);
    }
}

}  // namespace detail

// Connects a signal to a handler that runs through Dispatch. The handler
// takes the signal's arguments, or the first of them, as Qt allows.
template<typename Sender, typename Signal, typename Handler>
QMetaObject::Connection Connect(Sender *sender, Signal signal, QWidget *context, Handler handler)
{
    QPointer<QWidget> guard(context);
    return QObject::connect(sender, signal, context,
                            [guard, handler = std::move(handler)](const auto &...args) -> void {
                                Dispatch(guard.data(), [&] {
                                    using Args = std::tuple<const std::remove_cvref_t<decltype(args)> &...>;
                                    detail::callWithPrefix<sizeof...(args)>(handler, Args(args...));
                                });
                            });
}

}  // namespace SuiteUi
