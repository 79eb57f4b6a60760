#pragma once
// A saved .tda file into the database (push, resumable and idempotent) and a
// stored run back into a .tda file (pull) that every reader of the program
// opens. Both go through CTdaFile.

#include "pgconnection.h"

#include <functional>
#include <string>

struct PushReport {
    long long runId = -1;
    long long rowsInFile = 0;
    long long rowsAdded = 0; // rows the database did not hold before
};

// Called after every batch with the rows handled so far and the file's rows.
using PushProgress = std::function<void(long long done, long long total)>;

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

// This machine's name, for the runs it records or pushes.
std::string LocalHostName();
