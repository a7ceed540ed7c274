#pragma once

#include <QString>

// The demo database in the user's data folder, created and filled the
// first time it is asked for. Returns the file; raises when it cannot be
// made.
QString EnsureDemoDatabase();
