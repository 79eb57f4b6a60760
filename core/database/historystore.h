#pragma once
// Runs and sample rows in the history tables (see historyschema.h).
//
// A run is known by its key: its local start time to the millisecond, its
// interval and its channel count, which a file and the stream of the same run
// share. Rows are written with COPY in batches; a batch that meets rows
// already stored goes again through a staging table with ON CONFLICT DO
// NOTHING, so sending any row twice changes nothing.

#include "curveparameters.h"
#include "pgconnection.h"
#include "tdaheader.h"

#include <bitset>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What describes a run: its file's fixed parts and where it was recorded.
struct HistoryRunInfo {
    TdaHeader header{};
    CurveParameters params{};
    ChannelNameTable names{};
    bool hasNameTable = false;
    std::string host;
    int port = 0; // COM number; 0 when unknown (a pushed file)
};

// A run as stored: the numbers rows are written with.
struct HistoryRun {
    long long id = -1;
    long long startEpoch = 0; // seconds since 1970 of row 0
    int32_t interval = 1;
    int channels = 0;
};

// A line of the run list.
struct HistoryRunSummary {
    long long id = 0;
    std::string startLocal;
    std::string host;
    int port = 0;
    int channels = 0;
    int interval = 0;
    long long rows = 0; // index of the last stored row + 1
};

// The stored images of a run's file.
struct HistoryRunImages {
    TdaHeader header{};
    CurveParameters params{};
    ChannelNameTable names{};
    bool hasNameTable = false;
};

// Held values of a row; nullopt when not known (a file does not record it).
using HeldLookup = std::function<std::optional<std::bitset<80>>(long long row)>;

class CHistoryStore {
public:
    explicit CHistoryStore(CPgConnection& c) : m_conn(c) {}

    static std::string RunKey(const TdaHeader& h);

    // Finds the run by its key or creates it.
    bool OpenRun(const HistoryRunInfo& info, HistoryRun& run);
    // Replaces the stored header, parameter block and name table (the file's
    // latest state: more rows, names written at the stop).
    bool UpdateRunImages(long long id, const TdaHeader& h, const CurveParameters& p,
                         const ChannelNameTable* names);
    // How many rows of the run are stored, and the last stored index + 1
    // (equal when the stored rows are exactly rows 0..count-1).
    bool StoredRows(long long id, long long& count, long long& end);
    // Stores rows first..first+count-1 from packed (run.channels values each).
    bool InsertRows(const HistoryRun& run, long long first, long long count, const int16_t* packed,
                    const HeldLookup& held);

    bool ListRuns(std::vector<HistoryRunSummary>& out);
    bool ReadRunImages(long long id, HistoryRun& run, HistoryRunImages& images);
    // Calls each(row index, values) for the stored rows of the run in order;
    // each returns false to stop.
    bool ForEachRow(const HistoryRun& run,
                    const std::function<bool(long long, const int16_t*)>& each);

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const std::string& what);
    std::string CopyText(const HistoryRun& run, long long first, long long count,
                         const int16_t* packed, const HeldLookup& held) const;
    bool CopyDirect(const std::string& data);
    bool CopyMerging(const std::string& data);

    CPgConnection& m_conn;
    std::string m_error;
};

// The names shown for each channel: the custom name where custom names are on
// and the name is set, otherwise "通道n".
std::vector<std::string> DisplayChannelNames(const ChannelNameTable& t, int channels);
