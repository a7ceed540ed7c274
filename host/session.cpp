/*
 * Copies the arguments of a load call into the session globals and reads those globals back as a
 * map. The snapshot shows whatever the globals hold at that moment, so it has to follow
 * StoreSession. The filter takes an extra step: its parts go to gSlParams, and gStParHpv is cut
 * down to a single clause.
 */
#include "session.h"

#include "filterparams.h"
#include "serveridentity.h"

#include "core/sysutils.h"
#include "session/globals.h"

void StoreSession(const LoadArguments &args)
{
    gStParSrv = args.server;
    gStParUsu = args.user;
    gStParPas = args.password;
    gStParEmp = args.company;
    gStParHpv = args.filter;
    gStAliasCnx = args.alias;

    // A blank text is neither split nor allowed to touch gSlParams.
    if (!SysUtils::Trim(gStParHpv).isEmpty()) {
        gSlParams = std::make_unique<QStringList>(SplitFilterParams(gStParHpv));
        // Replaces the host's text, so the split has to come first. X "AND A = 1" gives the
        // parameters X and AND A = 1, and the second stays here; with no such parameter the global
        // becomes empty.
        gStParHpv = LastAndClause(*gSlParams);
    }

    gStProtocolo = args.protocol;

    gStServerGUID = QString::fromUtf16(ServerIdentity::kGuid);
    gStServerName = QString::fromUtf16(ServerIdentity::kName);
    gStServerGUIDNet = QString::fromUtf16(ServerIdentity::kGuidNet);
    gStServerNameNet = QString::fromUtf16(ServerIdentity::kNameNet);
    gStPublicKeyToken = QString::fromUtf16(ServerIdentity::kPublicKeyToken);

    // Split at the first semicolon only; without one the whole text is the
    // version and the date stays empty.
    const qsizetype semicolon = args.versionDate.indexOf(u';');
    // "3.1;a;b" gives the version "3.1" and the date "a;b".
    gStVersionCliente = semicolon < 0 ? args.versionDate : args.versionDate.left(semicolon);
    gStFechaCliente = semicolon < 0 ? QString() : args.versionDate.mid(semicolon + 1);
}

QVariantMap SessionSnapshot()
{
    // The mask has a fixed length, so it tells only whether a password was given.
    QVariantMap m{
        {QStringLiteral("gStProtocolo"), gStProtocolo},
        {QStringLiteral("gStAliasCnx"), gStAliasCnx},
        {QStringLiteral("gStParSrv"), gStParSrv},
        {QStringLiteral("gStParUsu"), gStParUsu},
        {QStringLiteral("gStParPas"), gStParPas.isEmpty() ? QString() : QStringLiteral("***")},
        {QStringLiteral("gStParEmp"), gStParEmp},
        {QStringLiteral("gStParHpv"), gStParHpv},
        {QStringLiteral("gStVersionCliente"), gStVersionCliente},
        {QStringLiteral("gStFechaCliente"), gStFechaCliente},
        {QStringLiteral("gStServerGUID"), gStServerGUID},
        {QStringLiteral("gStServerName"), gStServerName},
        {QStringLiteral("gStServerGUIDNet"), gStServerGUIDNet},
        {QStringLiteral("gStServerNameNet"), gStServerNameNet},
        {QStringLiteral("gStPublicKeyToken"), gStPublicKeyToken},
    };
    if (gSlParams)
        m.insert(QStringLiteral("gSlParams"), *gSlParams);
    return m;
}
