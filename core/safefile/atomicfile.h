#pragma once
// Replacing a file so that a crash, a power cut or a full disk never leaves a
// damaged file under its name: the new content goes to a temporary file in
// the target's folder, is synced, renamed over the target, and the folder is
// synced. On any failure the temporary file is removed and the old target is
// left exactly as it was.
//
// Paths are bytes (std::filesystem::path holds them as the system gives them).

#include <cstddef>
#include <filesystem>

// Writes size bytes as the new content of target. False on any failure
// (errno tells why); target is then untouched.
bool WriteFileAtomically(const std::filesystem::path& target, const void* data, std::size_t size);

// Copies the regular file source to target the same way. False when source
// is not a regular file, cannot be read, or the copy cannot be completed.
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target);

// Syncs a folder, so that a rename or removal in it survives a power cut.
bool SyncFolder(const std::filesystem::path& folder);

// Opens path for reading without ever blocking on a FIFO or device and
// without following a final symbolic link when noFollow is set. Returns the
// descriptor of a regular file, or -1 (errno EINVAL for other file types).
int OpenRegularFileForReading(const std::filesystem::path& path, bool noFollow = false);
