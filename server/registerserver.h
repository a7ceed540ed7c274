#pragma once

// Makes CreateAppServer connect through this server: protocol "sqlite"
// (alias: the database file) or "postgresql".
void RegisterAppServer();
