#pragma once

#include <QString>

// Keeps what the process holds in memory, the password above all, out of
// core files and out of reach of debuggers of the same user. Called first
// thing in main.
void KeepMemoryPrivate();

// The value of an environment variable, taken out of the environment: the
// variable is gone for this process and every child it starts, and its text
// is overwritten where the environment held it. A null string when unset.
QString TakeEnvironmentVariable(const char *name);
