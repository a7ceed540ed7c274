#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <utility>

// The one family of errors of the module. A rule refuses by raising one of
// these; the UI dispatcher shows what escapes a handler in the standard box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Dataset and field misuse, refused posts, required fields.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// A text or number that does not convert to the type asked for.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// The server refused a row because its key already exists.
class EKeyViolation : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// Whether an error's text reports a key violation, in any letter case and
// in the interface language as well as in the framework's own English.
bool IsKeyViolationText(const QString &text);

// A row changed or deleted by another connection since it was read. The
// server adds the row as it is stored now, found by its key, when it could
// look: the client then shows that instead of the stale one.
class ERecordChanged : public EDatabaseError
{
public:
    enum Stored { Unknown, Found, Gone };
    explicit ERecordChanged(QString message, Stored stored = Unknown, QList<QVariant> current = {})
        : EDatabaseError(std::move(message)), m_stored(stored), m_current(std::move(current))
    {}
    Stored stored() const noexcept { return m_stored; }
    // In the order of the refused change's columns.
    const QList<QVariant> &current() const noexcept { return m_current; }

private:
    Stored m_stored;
    QList<QVariant> m_current;
};

// The server or the connection failed (unreachable, refused login, bad SQL).
class EServerError : public Exception
{
public:
    using Exception::Exception;
};

// The connection to the database server broke off. Lost: the request did
// not take effect (nothing of it reached the server, it only read, or the
// server dropped its open transaction), so it may run again once the
// connection is made again. InDoubt: a change was on its way to be committed
// and whether it was is not known. Unreachable: connecting again failed.
class EConnectionLost : public EServerError
{
public:
    enum Kind { Lost, InDoubt, Unreachable };
    EConnectionLost(QString message, Kind kind) : EServerError(std::move(message)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// Stops an operation without a message, like the toolchain's Abort.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QString()) {}
};

// Steps that must all run even when one of them fails, as a clean-up's do:
// each goes through Run, and Rethrow raises the first failure once they are
// done, so a later failure never hides the one that came first.
class FirstError
{
public:
    template<typename Step>
    void Run(Step &&step) noexcept
    {
        try {
            std::forward<Step>(step)();
        } catch (...) {
            if (!m_first)
                m_first = std::current_exception();
        }
    }

    void Rethrow() const
    {
        if (m_first)
            std::rethrow_exception(m_first);
    }

private:
    std::exception_ptr m_first;
};
