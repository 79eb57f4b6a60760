#pragma once
// A saved .tda file into the database (push, resumable and idempotent) and a
// stored run back into a .tda file (pull) that every reader of the program
// opens. Both go through CTdaFile.

#include "pgconnection.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct PushReport {
    long long runId = -1;
    long long rowsInFile = 0;
    long long rowsAdded = 0; // rows the database did not hold before
};

// Called after every batch with the rows handled so far and the file's rows;
// returning false stops the push (what was sent stays).
using PushProgress = std::function<bool(long long done, long long total)>;

// Sends every row of the file, creating the schema and the run when needed.
// Rows the database already holds are skipped or left as they are, so a
// second push adds nothing. host names the machine the run is credited to.
bool PushTdaFile(CPgConnection& c, const std::string& path, const std::string& host,
                 const PushProgress& progress, PushReport& report, std::string& error);

// Writes the stored run as a .tda file at outPath (through a temporary file,
// synced and renamed, so an existing file survives any failure). The file
// holds the stored rows from row 0 up to the first missing one.
bool PullRunToTda(CPgConnection& c, long long runId, const std::string& outPath, long long& rows,
                  std::string& error);

// Pushes one file on a thread of its own (a run recovered after an abnormal
// exit). Destroying it stops the push after the current batch; a later push
// of the same file goes on from there.
class CBackgroundPush {
public:
    CBackgroundPush(std::string conninfo, std::string path, std::string host);
    ~CBackgroundPush();
    CBackgroundPush(const CBackgroundPush&) = delete;
    CBackgroundPush& operator=(const CBackgroundPush&) = delete;

    bool Finished() const { return m_finished; }
    // After Finished(): whether every row is stored, and a line saying so.
    bool Succeeded() const { return m_ok; }
    const std::string& Message() const { return m_message; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    bool m_ok = false;
    std::string m_message;
    std::thread m_thread;
};

// This machine's name, for the runs it records or pushes.
std::string LocalHostName();
