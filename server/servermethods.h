#pragma once

#include <QVariantList>

class Engine;

// The remote data module's methods, by name (without regard to case):
//
// BuscarPathProgramaArreglo(codes&, identification, userType&, userCode&, answer&)
//   codes: a one-element list holding the program codes, each in double
//   quotes, separated by commas. identification: user code, a blank, the
//   password, a blank, the company code followed by the user type. The user's
//   stored type and code are written back; answer receives a one-element list:
//   the programs' paths for that user type, in the order of the codes, each
//   in double quotes (a quote doubled), empty for an unknown program.
//
// DatosUsuario(userCode, storedCode&, companyCode&, userType&)
//   the registered user's data; an unregistered user raises EServerError.
//
// An unknown method raises EServerError.
void CallServerMethod(Engine &engine, const QString &method, QVariantList &args);

namespace ServerMethods {
// Comma-separated items, each optionally in double quotes with "" for a quote.
QStringList splitQuoted(const QString &text);
QString joinQuoted(const QStringList &items);
}  // namespace ServerMethods
