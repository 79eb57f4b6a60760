#pragma once
// A summary of a .tda recording's rows that answers "smallest, largest and
// sum over any span of rows" without reading the span: for every block of 64
// rows and every channel the smallest and largest value, and for every group
// of 16 blocks (1024 rows) also the sum. A span then costs a few lookups per
// block plus the partial blocks at its ends, read from the file.
//
// Values are ordered as degrees (OrderKey): with valueScale 2 the raw 19999,
// which is always tenths (1999.9), lies above every hundredths value.
//
// The summary is built front to back, at once (Build) or on a thread of its
// own (BuildInBackground). RowsReady() tells how far it goes; queries use the
// built part and read the rest from the file only where the caller asks them
// to (range totals), never for the drawing (column extremes), which takes
// only the columns already covered. The build never holds a lock that a
// query waits on: the arrays are allocated before it starts and each group is
// published by one atomic store.
//
// SharedTdaSummary keeps the summaries of the last files asked for in
// memory, one per file, so that every view of a file and every reload uses
// the same one. A value written through CTdaFile::WriteValue retires the
// summary of that file.

#include "tdafile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The order of raw values as degrees, in 1/divisor degrees of the file's
// finest unit: tenths for tenths files, hundredths for hundredths files
// (where 19999 counts 199990).
inline int32_t OrderKey(int16_t raw, bool hundredths) {
    return hundredths && raw == kRawAlwaysTenths ? int32_t(raw) * 10 : int32_t(raw);
}

// Smallest and largest raw value of one channel over a span, the rows where
// each first occurs, and the sum of the span's OrderKeys.
struct ChannelTotals {
    int16_t min = 0;
    int16_t max = 0;
    long long minRow = -1; // -1: the span had no rows
    long long maxRow = -1;
    long long sum = 0;
    long long count = 0;
};

class CTdaSummary {
public:
    static constexpr long long kBlockRows = 64;
    static constexpr long long kGroupBlocks = 16;
    static constexpr long long kGroupRows = kBlockRows * kGroupBlocks;

    // An empty summary of the open file's rows (its RowCount, channel count
    // and value scale); the file is reopened read-only to build.
    explicit CTdaSummary(const CTdaFile& file);
    ~CTdaSummary(); // stops a background build
    CTdaSummary(const CTdaSummary&) = delete;
    CTdaSummary& operator=(const CTdaSummary&) = delete;

    // Builds what is not built yet, on the caller's thread.
    void Build();
    // Builds on a thread of its own at low priority; returns at once.
    void BuildInBackground();
    // Asks a background build to stop and waits for it (at most one group).
    void Stop();

    long long Rows() const { return m_rows; }
    int Channels() const { return m_channels; }
    bool Hundredths() const { return m_hundredths; }
    // Rows summarised so far, from row 0; whole groups until the last.
    long long RowsReady() const { return m_ready.load(std::memory_order_acquire); }
    bool Complete() const { return RowsReady() >= m_rows; }
    // The build stopped at a row it could not read (the file shrank).
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }

    // Extremes of consecutive columns: column i covers rows bounds[i] ..
    // bounds[i + 1] - 1 (bounds ascending, bounds.size() - 1 columns). For
    // each column that lies in the summarised rows, in order from the first,
    // writes the smallest and largest raw value of channel c to
    // minOut[c * stride + firstColumn + i] and the same place of maxOut.
    // Partial blocks are read from file. Returns the number of leading
    // columns written; an empty column (equal bounds) stops the walk.
    long long ColumnExtremes(CTdaFile& file, std::span<const long long> bounds, int16_t* minOut,
                             int16_t* maxOut, size_t stride, size_t firstColumn = 0) const;

    // Totals of every channel over rows first .. last - 1 (clamped to the
    // file's rows): the summarised part from the summary, everything else
    // read from file. out gets Channels() entries. False on a failed read.
    bool RangeTotals(CTdaFile& file, long long first, long long last,
                     std::vector<ChannelTotals>& out) const;

private:
    template <bool Hundredths>
    void SummariseGroup(long long group, const int16_t* rows, long long count);
    void BuildUntilStopped(CTdaFile& file);
    long long FirstRowOf(CTdaFile& file, int channel, long long group, int16_t target) const;

    std::string m_path;
    long long m_rows = 0;
    int m_channels = 0;
    bool m_hundredths = false;
    long long m_blocks = 0;
    long long m_groups = 0;
    // [block][channel] and [group][channel].
    std::vector<int16_t> m_blockMin, m_blockMax;
    std::vector<int16_t> m_groupMin, m_groupMax;
    std::vector<long long> m_groupSum;

    std::atomic<long long> m_ready{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The summary of the file open in file, shared by every caller in this
// process and built in the background on first use. A summary of another
// state of the file (other length or rows, or values written since) is
// replaced. The last few files asked for stay in memory.
std::shared_ptr<CTdaSummary> SharedTdaSummary(const CTdaFile& file);
// Retires the shared summary of the file open on fd (values were written).
void RetireTdaSummary(int fd);
