#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The suite's session globals. The load call writes the connection and host
// parameters; the master window fills the signed-in user's data.
extern QString gStProtocolo;
extern QString gStAliasCnx;
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;  // kept here only; never shown, logged or written
extern QString gStParEmp;
extern QString gStParHpv;
// Created by the splitting of the filter-parameter string; null until then.
extern std::unique_ptr<QStringList> gSlParams;
extern QString gStVersionCliente;
extern QString gStFechaCliente;

extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;

extern QString gStNombProg;
extern QString gStCodiUsua;
extern QString gStPassUsua;  // in memory only
extern QString gStCodiEmpr;
extern QString gStTipoUsuario;

// Restores every global to its state before any load call (tests, unload),
// overwriting the texts it lets go, the passwords among them.
void ResetSessionGlobals();
