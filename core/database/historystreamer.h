#pragma once
// Sends a run's rows to the database while it is recorded, on a thread of its
// own, so acquisition never waits for the database.
//
// The run's file is the journal: rows are handed over with their values for
// the common case, but only the held masks are kept when the database cannot
// take them; whatever has not been stored is read back from the file when the
// database is reachable again. The file is opened at the start of the run and
// stays open, so rows can be caught up even after the file was saved and the
// temporary one deleted. Rows are keyed by run and row index: nothing is
// stored twice.

#include "acquisitionrun.h"
#include "historystore.h"
#include "tdafile.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

enum class StreamState {
    Idle,       // no run
    Connecting, // the first connection of the run is being made
    Streaming,  // every recorded row is stored (or on its way)
    CatchingUp, // rows missed during an outage are read from the file and sent
    Down,       // the database cannot be reached or refuses; retried
};

struct StreamStatus {
    StreamState state = StreamState::Idle;
    std::string message;    // the last failure, naming its cause ("" when none)
    long long recorded = 0; // rows of the run in the file
    long long stored = 0;   // rows known to be in the database
};

class CHistoryStreamer : public IRecordedRowSink {
public:
    explicit CHistoryStreamer(std::string conninfo);
    ~CHistoryStreamer() override;
    CHistoryStreamer(const CHistoryStreamer&) = delete;
    CHistoryStreamer& operator=(const CHistoryStreamer&) = delete;

    // Follows a new run whose file is journalPath (header and parameter block
    // already written). False when the file cannot be opened.
    bool BeginRun(const HistoryRunInfo& info, const std::string& journalPath);
    // From the acquisition run: takes the row and returns at once.
    void OnRowRecorded(long long row, const int16_t* values, int channels,
                       const std::bitset<kMaxChannels>& held) override;
    // The run was stopped: its final header and name table are stored too.
    void EndRun(const TdaHeader& header, const CurveParameters& params,
                const ChannelNameTable& names);
    // Waits until every recorded row (and the end of the run) is stored, or
    // until the limit. True when everything is stored.
    bool WaitStored(std::chrono::milliseconds limit);

    StreamStatus Status() const;
    void SetRetryInterval(std::chrono::milliseconds pause);

    static constexpr size_t kMaxQueuedRows = 3600; // beyond this, rows come from the file
    static constexpr long long kBatchRows = 5000;

private:
    struct QueuedRow {
        long long index;
        int16_t values[kMaxChannels];
    };
    struct Batch {
        long long first = 0;
        long long count = 0;
        bool fromJournal = false;
        std::vector<int16_t> values;
        std::vector<std::bitset<kMaxChannels>> held;
    };
    struct RunEnd {
        TdaHeader header;
        CurveParameters params;
        ChannelNameTable names;
    };

    void ThreadMain();
    bool HasWork() const;
    void TakeNewRun();
    bool Work();
    bool Connect();
    bool OpenRun();
    bool SendRecorded();
    bool NextBatch(Batch& b);
    bool ReadFromJournal(Batch& b);
    bool StoreEnd();
    bool Failed(const std::string& message);
    void SetState(StreamState s);

    const std::string m_conninfo;
    std::chrono::milliseconds m_retry{5000};

    // Shared with the acquisition and GUI threads.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_progress;
    bool m_quit = false;
    bool m_newRun = false;
    HistoryRunInfo m_pendingInfo;
    CTdaFile m_pendingJournal;
    std::deque<QueuedRow> m_queue;
    std::map<long long, std::bitset<kMaxChannels>> m_held; // rows with held values
    long long m_recorded = 0;
    bool m_endPending = false;
    RunEnd m_end{};
    bool m_down = false;
    std::chrono::steady_clock::time_point m_retryAt;
    StreamStatus m_status;

    // The streamer thread's own.
    CPgConnection m_conn;
    bool m_haveRun = false;
    HistoryRunInfo m_info;
    CTdaFile m_journal;
    HistoryRun m_dbRun;
    long long m_nextToSend = 0;

    std::thread m_thread;
};
