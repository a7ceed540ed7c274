#pragma once

#include "core/exceptions.h"

#include <QString>
#include <QTest>

#include <type_traits>

namespace CnmTest {

// The message of the error that f raised, to compare with what the user is
// told. When f returns normally, or raises an error of the family that is not
// an E, the test function fails at the caller's line and the message is
// empty.
// (The place comes from the compiler's builtins: clang 14 has no
// std::source_location with this standard library.)
template<typename E = Exception, typename F>
QString raisedMessage(F &&f, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    try {
        f();
    } catch (const Exception &e) {
        if constexpr (!std::is_same_v<E, Exception>) {
            if (!dynamic_cast<const E *>(&e)) {
                QTest::qFail(qPrintable(QStringLiteral("raised another kind of error: ") + e.Message()), file, line);
                return QString();
            }
        }
        return e.Message();
    }
    QTest::qFail("nothing was raised", file, line);
    return QString();
}

// The message of the error that f raised; empty when it returned normally.
template<typename F>
QString failureOf(F &&f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return {};
}

}  // namespace CnmTest
