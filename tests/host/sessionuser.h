#pragma once

#include "testsupport.h"

// The user the tests sign in as. SQLite has no logins: the demo's
// administrator. On PostgreSQL the login is also the suite's user, so the
// test server's login is registered as one.
inline QString SessionUser(TestDatabase &db)
{
    const QString login = db.params().user;
    if (login.isEmpty())
        return QStringLiteral("ADMIN");
    db.exec(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA) "
                           "VALUES (:CODE, :NAME, 1, 'AD')"),
            {{QStringLiteral("CODE"), login.toUpper()}, {QStringLiteral("NAME"), QStringLiteral("TEST LOGIN")}});
    return login;
}
