#pragma once

#include <QtGlobal>

// The application object's tag: the current company. The master window's
// company handling sets it; the rules only read it.
namespace Application {
qint32 Tag();
void SetTag(qint32 company);
}  // namespace Application
