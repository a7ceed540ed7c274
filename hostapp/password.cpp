/*
 * Gets the session's password from the environment or, failing that, from the terminal with echo
 * switched off. NoEcho saves the terminal's mode when built and restores it when destroyed, so its
 * scope in ReadPassword() is the stretch in which typing stays hidden.
 */
#include "password.h"

#include "hardening.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

bool stdinIsTerminal()
{
#if defined(_WIN32)
    return _isatty(_fileno(stdin));
#else
    return isatty(STDIN_FILENO);
#endif
}

// Echo off for as long as the object lives.
class NoEcho
{
public:
    NoEcho()
    {
#if defined(_WIN32)
        m_in = GetStdHandle(STD_INPUT_HANDLE);
        m_ok = GetConsoleMode(m_in, &m_mode);
        if (m_ok)
            SetConsoleMode(m_in, m_mode & ~ENABLE_ECHO_INPUT);
#else
        m_ok = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_ok) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also throws away unread input, so what was typed before the prompt does
            // not become part of the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~NoEcho()
    {
#if defined(_WIN32)
        if (m_ok)
            SetConsoleMode(m_in, m_mode);
#else
        if (m_ok)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
    }
    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
    bool m_ok = false;
#if defined(_WIN32)
    HANDLE m_in;
    DWORD m_mode = 0;
#else
    termios m_saved{};
#endif
};

}  // namespace

QString ReadPassword(const QString &user, bool prompt)
{
    // Tests for null, not empty: an empty but non-null value is returned as it is, and no prompt
    // follows.
    if (QString fromEnvironment = TakeEnvironmentVariable("ZHOST_PASSWORD"); !fromEnvironment.isNull())
        return fromEnvironment;
    if (!prompt || !stdinIsTerminal())
        return QString();

    std::fprintf(stderr, "Password for %s: ", user.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string typed;
    {
        NoEcho noEcho;
        // End of input closes the line too; coming at once, it gives an empty password.
        for (int c = std::getchar(); c != EOF && c != '\n' && c != '\r'; c = std::getchar())
            typed.push_back(char(c));
    }
    std::fputc('\n', stderr);
    const QString password = QString::fromLocal8Bit(typed);
    typed.assign(typed.size(), '\0');
    return password;
}
