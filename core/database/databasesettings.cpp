/*
 * Reads and writes the database settings file and checks connection strings with libpq. Loading
 * parses the two known keys line by line and drops the result when the string holds a password.
 * Saving refuses such strings, writes a temporary file, syncs it and renames it over the old one.
 * TestDatabaseConnection checks the syntax, then connects and queries the server and the installed
 * history schema version to give a one-line verdict.
 */
#include "databasesettings.h"

#include "historyschema.h"
#include "pgconnection.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <unistd.h>

namespace {

constexpr const char* kFileName = "database.conf";

std::string SettingsPath(const std::string& folder) {
    return (std::filesystem::path(folder) / kFileName).string();
}

bool WriteAllSynced(const std::string& path, const std::string& text) {
    // Mode 0600 keeps the file to its owner; O_TRUNC empties any older file left under the same
    // temporary name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as failure; fsync puts the bytes on disk before the rename makes them
    // visible under the real name.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

DatabaseSettings LoadDatabaseSettings(const std::string& folder) {
    DatabaseSettings s;
    std::ifstream in(SettingsPath(folder));
    std::string line;
    // A missing file ends the loop at once and leaves the defaults; unknown lines are ignored, and
    // a key given twice keeps its last value.
    while (std::getline(in, line)) {
        if (line.rfind("enabled=", 0) == 0)
            s.enabled = line.substr(8) == "1";
        else if (line.rfind("conninfo=", 0) == 0)
            s.conninfo = line.substr(9);
    }
    // The whole struct is reset, so enabled also becomes false.
    if (ConninfoHasPassword(s.conninfo)) // written by hand: not used
        s = {};
    return s;
}

bool SaveDatabaseSettings(const std::string& folder, const DatabaseSettings& s) {
    // A newline would end the conninfo line early and let the rest start a line of its own in the
    // file, so it is refused.
    if (ConninfoHasPassword(s.conninfo) || s.conninfo.find('\n') != std::string::npos)
        return false;
    const std::string path = SettingsPath(folder);
    // The process id keeps two programs saving at once from writing the same temporary file.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    const std::string text =
        std::string("enabled=") + (s.enabled ? "1" : "0") + "\nconninfo=" + s.conninfo + "\n";
    // rename replaces the old file in one step, so a reader sees either the old text or the new;
    // on any failure the temporary file is removed.
    if (!WriteAllSynced(temp, text) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool ConninfoHasPassword(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error)
        PQfreemem(error);
    // Parsing failed, so no option list exists; a plain search for the word leans toward treating
    // the string as carrying a password.
    if (!options) // unparsable: look for the keyword itself
        return conninfo.find("password") != std::string::npos;
    bool has = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (!std::strcmp(o->keyword, "password") && o->val && *o->val)
            has = true;
    PQconninfoFree(options);
    return has;
}

std::string ConninfoSyntaxError(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    std::string text = error ? error : "";
    if (error)
        PQfreemem(error);
    if (options)
        PQconninfoFree(options);
    // Trailing newlines are dropped so the reason fits into the one-line message built from it.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string TestDatabaseConnection(const std::string& conninfo, bool& ok) {
    ok = false;
    const std::string syntax = ConninfoSyntaxError(conninfo);
    if (!syntax.empty())
        return "the connection string is not valid: " + syntax;
    CPgConnection c;
    if (!c.Open(conninfo))
        return c.Error();
    CPgResult v = c.Exec("SELECT current_setting('server_version'), current_user, "
                         "current_database()");
    const int version = CHistorySchema::InstalledVersion(c);
    if (!v.Ok() || version < 0)
        return "the server answers but cannot be queried: " + c.Error();
    const std::string where =
        "PostgreSQL " + v.Text(0, 0) + ", user " + v.Text(0, 1) + ", database " + v.Text(0, 2);
    // Ensure is called only for its message: with a newer version it returns false before changing
    // anything and names the version found.
    if (version > CHistorySchema::kVersion) {
        std::string error;
        CHistorySchema::Ensure(c, error);
        return where + ": " + error;
    }
    if (version == 0) {
        // With no tables yet, success depends on whether the user may create them in the current
        // schema; coalesce turns a null answer into false.
        CPgResult may = c.Exec("SELECT coalesce(has_schema_privilege(current_schema(), "
                               "'CREATE'), false)");
        if (may.Text(0, 0) != "t")
            return where + ": the database user has no right to create the history tables";
        ok = true;
        return where + ": connected; the history tables are created with the first run";
    }
    ok = true;
    return where + ": connected; history schema version " + std::to_string(version);
}
