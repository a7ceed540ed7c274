/*
 * Defines the session's shared texts and parameter list as plain global objects, and one function
 * that puts them back to empty. That function works from a hand-kept list of addresses, so a text
 * added here must be added there too.
 */
#include "globals.h"

#include "core/wipestring.h"

QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
std::unique_ptr<QStringList> gSlParams;
QString gStVersionCliente;
QString gStFechaCliente;

QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;

QString gStNombProg;
QString gStCodiUsua;
QString gStPassUsua;
QString gStCodiEmpr;
QString gStTipoUsuario;

void ResetSessionGlobals()
{
    for (QString *s :
         {&gStProtocolo, &gStAliasCnx, &gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv, &gStVersionCliente,
          &gStFechaCliente, &gStServerGUID, &gStServerName, &gStServerGUIDNet, &gStServerNameNet, &gStPublicKeyToken,
          &gStNombProg, &gStCodiUsua, &gStPassUsua, &gStCodiEmpr, &gStTipoUsuario})
        WipeString(*s);
    // Null again means that no parameter string has been split.
    gSlParams.reset();
}
