#pragma once
// The rules of start-up recovery, shared by the program and its tests.
//
// The recovery record names a run file; only the program's own run files are
// ever offered or deleted: named TRC<1 to 4 hex digits>.tmp, directly in the
// data folder, a regular file (not a link), with a plausible .tda header.
// Anything else is a damaged or foreign record: it is cleared and the file
// it names is not touched. A run file locked by a live program is that
// program's business and is skipped without a word. Every other own run file
// in the data folder that no record names (left by a killed vantrel-cli, an
// older crash, or a record another program overwrote) is an orphan, offered
// like a recovered run.

#include <cstddef>
#include <string>
#include <vector>

// The path field of the recovery record holds 260 bytes.
constexpr std::size_t kRecoveryPathBytes = 260;

enum class RunFileCheck {
    Own,           // one of the program's run files
    BadName,       // not TRC<hex>.tmp
    OutsideFolder, // not directly in the data folder
    NotRegular,    // missing, a link, a folder, a FIFO...
    NotRecording,  // no plausible .tda header
};

// True for "TRC" followed by one to four hexadecimal digits and ".tmp".
bool IsRunFileName(const std::string& name);
RunFileCheck CheckRunFile(const std::string& path, const std::string& dataFolder);

// Whether the path of any run file in folder fits the record's field.
bool RunFilePathsFit(const std::string& dataFolder);

// Own run files in dataFolder that no live program holds and that are not
// the file the record names (recordPath may be empty), oldest first.
std::vector<std::string> FindOrphanRunFiles(const std::string& dataFolder,
                                            const std::string& recordPath);
