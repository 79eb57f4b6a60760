#pragma once
// Whether the program streams its runs to a history database, and where to:
// "database.conf" in the data folder, two lines "enabled=0|1" and
// "conninfo=...". A connection string that carries a password is never
// stored: passwords come from libpq's own means (~/.pgpass, a service file,
// PGPASSWORD).

#include <string>

struct DatabaseSettings {
    bool enabled = false;
    std::string conninfo;
};

// The settings in folder (defaults when the file is missing or unreadable).
DatabaseSettings LoadDatabaseSettings(const std::string& folder);
// Writes them through a temporary file, synced and renamed. False when the
// file cannot be written or the connection string carries a password.
bool SaveDatabaseSettings(const std::string& folder, const DatabaseSettings& s);

// True when the connection string (key=value or URI) sets a password.
bool ConninfoHasPassword(const std::string& conninfo);
// Empty when conninfo parses, otherwise libpq's reason.
std::string ConninfoSyntaxError(const std::string& conninfo);

// Connects, reads the server version and the history schema, and says in one
// line what was found or why it cannot be used. ok tells which.
std::string TestDatabaseConnection(const std::string& conninfo, bool& ok);
