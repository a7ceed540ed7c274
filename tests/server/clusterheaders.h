#pragma once

// The headers the own-cluster tests list and edit: kHeaders of them in
// company 1, employees 1001 up, contracts "C-1" up, reason RV.
#include "net/appserver.h"

#include <QString>

#include <memory>

class SClientDataSet;
class SDCOMConnection;

extern const QString kHeaderSql;
constexpr int kHeaders = 30;

// The schema and the headers.
void fillHeaders(const SConnectionParams &params);
// The reason stored for the employee's header, trimmed; empty when none.
QString storedReason(const SConnectionParams &params, double employee);
// The header list through the connection, a few rows a packet.
std::unique_ptr<SClientDataSet> headers(SDCOMConnection *conn);
