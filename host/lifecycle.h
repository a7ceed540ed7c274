#pragma once

#include <QtGlobal>

class TfrmFormaMaestro;

// The module's three long-lived objects, created by the load call and
// destroyed by the unload call.
namespace Lifecycle {

// Creates the data module, the maintenance window and the value-list
// dialog, in this order, and returns the window's native id. Raises on
// failure; whatever was created stays for Destroy().
quint32 Create();
// Destroys whichever objects exist and forgets them.
void Destroy();
// The window the sizing calls reach; null while none is loaded.
TfrmFormaMaestro *MasterWindow();

}  // namespace Lifecycle
