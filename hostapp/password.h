#pragma once

#include <QString>

// The password for the session: ZHOST_PASSWORD when set (taken out of the
// environment, so no child inherits it), else, when asked to and standard
// input is a terminal, typed at a prompt without echo; otherwise empty.
QString ReadPassword(const QString &user, bool prompt);
