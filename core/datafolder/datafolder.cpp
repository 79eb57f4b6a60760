/*
 * Works out where the program keeps its data folder and which device each numbered serial port
 * opens. DataFolderPath picks the folder from the environment without touching the disk.
 * DataFolder and PortsFolder create that folder, or its ports subfolder, before returning the
 * path. PortDevicePath looks for a port entry under ports and otherwise falls back to a hardware
 * tty.
 */
#include "datafolder.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace vantrel {
namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty())
        return home;
    // With HOME unset or empty, the password database entry for the current user is used; if that
    // also fails, /tmp is used.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string DataFolderPath() {
    if (std::string dir = EnvOrEmpty("VANTREL_DATA_DIR"); !dir.empty())
        return dir;
    if (std::string state = EnvOrEmpty("XDG_STATE_HOME"); !state.empty())
        return state + "/vantrel";
    return HomeFolder() + "/.local/state/vantrel";
}

void CreateFolder(const std::string& path) {
    std::error_code ec;
    // Errors are left in ec and ignored, so a folder that cannot be created still yields its path.
    std::filesystem::create_directories(path, ec);
}

} // namespace

std::string DataFolder() {
    std::string path = DataFolderPath();
    CreateFolder(path);
    return path;
}

std::string PortsFolder() {
    std::string path = DataFolder() + "/ports";
    CreateFolder(path);
    return path;
}

std::string PortLinkPath(int n) {
    // Uses the path without creating folders, so resolving a port has no side effect on disk.
    return DataFolderPath() + "/ports/COM" + std::to_string(n);
}

std::string PortDevicePath(int n) {
    std::string link = PortLinkPath(n);
    std::error_code ec;
    // symlink_status: a link whose target is gone still names the port, so the
    // open fails visibly instead of silently falling back to a hardware port.
    if (std::filesystem::exists(std::filesystem::symlink_status(link, ec)))
        return link;
    // Port numbers start at 1 and ttyS numbering at 0: COM1 falls back to /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace vantrel
