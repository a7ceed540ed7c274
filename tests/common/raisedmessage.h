#pragma once

#include "core/exceptions.h"

#include <QString>
#include <QTest>

#include <source_location>
#include <type_traits>

namespace CnmTest {

// The message of the error that f raised, to compare with what the user is
// told. When f returns normally, or raises an error of the family that is not
// an E, the test function fails at the caller's line and the message is
// empty.
template<typename E = Exception, typename F>
QString raisedMessage(F &&f, std::source_location where = std::source_location::current())
{
    try {
        f();
    } catch (const Exception &e) {
        if constexpr (!std::is_same_v<E, Exception>) {
            if (!dynamic_cast<const E *>(&e)) {
                QTest::qFail(qPrintable(QStringLiteral("raised another kind of error: ") + e.Message()),
                             where.file_name(), int(where.line()));
                return QString();
            }
        }
        return e.Message();
    }
    QTest::qFail("nothing was raised", where.file_name(), int(where.line()));
    return QString();
}

}  // namespace CnmTest
