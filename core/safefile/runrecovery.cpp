/*
 * Decides which files in the data folder are the program's own run files and which of them are
 * orphans. IsRunFileName checks the name alone; CheckRunFile adds folder, file type and header
 * checks in that order and returns the first that fails. FindOrphanRunFiles lists the folder,
 * drops the file the record names and files locked elsewhere, keeps the rest that CheckRunFile
 * calls Own, and sorts them by last write time.
 */
#include "runrecovery.h"

#include "filelock.h"
#include "tdafile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The longest run file name: "TRC" + 4 hex digits + ".tmp", after a '/'.
constexpr std::size_t kLongestRunFileName = 1 + 3 + 4 + 4;

bool HasPlausibleHeader(const std::string& path) {
    CTdaFile f;
    if (f.Open(path) != TdaError::None)
        return false;
    const TdaHeader& h = f.Header();
    return std::memcmp(h.signature, kTdaSignature, sizeof h.signature) == 0 && f.ChecksumValid() &&
           h.sampleCount >= 0;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // An empty parent (a bare file name) means the current folder; equivalent compares the files
    // themselves, so "data" and "./data/" match, and any error counts as a different folder.
    return fs::equivalent(a.empty() ? fs::path(".") : a, b, ec);
}

} // namespace

bool IsRunFileName(const std::string& name) {
    // Lengths 8 to 11 are "TRC", one to four digits and ".tmp": TRC1.tmp has 8 characters,
    // TRCABCD.tmp 11.
    if (name.size() < 8 || name.size() > 11 || name.compare(0, 3, "TRC") != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    return std::all_of(name.begin() + 3, name.end() - 4,
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

RunFileCheck CheckRunFile(const std::string& path, const std::string& dataFolder) {
    const fs::path p(path);
    if (!IsRunFileName(p.filename().string()))
        return RunFileCheck::BadName;
    if (!SameFolder(p.parent_path(), dataFolder))
        return RunFileCheck::OutsideFolder;
    struct stat st {};
    // lstat, so a link to a regular file is rejected rather than followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return RunFileCheck::NotRegular;
    if (!HasPlausibleHeader(path))
        return RunFileCheck::NotRecording;
    return RunFileCheck::Own;
}

bool RunFilePathsFit(const std::string& dataFolder) {
    // A folder of 248 bytes plus the 12 of "/TRC" + four digits + ".tmp" gives exactly 260, which
    // still fits.
    return dataFolder.size() + kLongestRunFileName <= kRecoveryPathBytes;
}

std::vector<std::string> FindOrphanRunFiles(const std::string& dataFolder,
                                            const std::string& recordPath) {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    // An unreadable folder or an iteration error simply ends the loop, yielding an empty or
    // partial list.
    for (const fs::directory_entry& e : fs::directory_iterator(dataFolder, ec)) {
        const std::string path = e.path().string();
        if (!IsRunFileName(e.path().filename().string()))
            continue;
        std::error_code same;
        if (!recordPath.empty() && fs::equivalent(path, recordPath, same))
            continue;
        if (IsFileLockedElsewhere(path) || CheckRunFile(path, dataFolder) != RunFileCheck::Own)
            continue;
        std::error_code t;
        found.emplace_back(fs::last_write_time(e.path(), t), path);
    }
    // Pairs sort by time first, path second; a file whose time could not be read gets the earliest
    // time value and comes first.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}
