#pragma once
// CAcquisitionEngine runs a CAcquisitionRun on a thread of its own: the
// one-second ticks, the polls, the hold rule and the file writes, and every
// other transaction on the line (posted jobs run between two ticks, so they
// never interleave with the run's). Callers are never blocked by the line or
// by the disk; what happened comes back through the listener, called on the
// engine's thread.
//
// Ticks are paced by the monotonic clock: tick k is due k seconds after the
// start. A poll that overruns its second leaves ticks behind; they are
// recorded at once without a reading (the hold rule applies as to a failed
// poll) and only the latest due tick polls, so row i always stands for
// start + i x interval, whatever the device does. A step of the wall clock
// changes neither the pace nor the row count: only the header's
// lastSampleTime follows the wall clock, the row times stay those of the
// start time.
//
// Link: two failed polls in a row, or a request the port refuses, mark the
// link lost. Rows go on under the hold rule without asking the device; the
// port is reopened and the device identified every kReopenPeriod. The same
// device with the same channel count resumes the run; another identity or
// channel count halts it (the caller stops it, the file is kept).

#include "acquisitionrun.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CAcquisitionEngine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTickPeriod{1000};
    static constexpr std::chrono::seconds kReopenPeriod{3};
    static constexpr int kFailedPollsForOutage = 2;

    // One tick of the run, as the live display needs it.
    struct TickReport {
        CAcquisitionRun::TickResult result = CAcquisitionRun::TickResult::Idle;
        CAcquisitionRun::RowSource source = CAcquisitionRun::RowSource::Polled;
        bool late = false; // recorded without asking the device (overrun or outage)
        TdaHeader header{};
        int16_t row[kMaxChannels]{};
    };
    enum class LinkEvent { Lost, Restored, DeviceChanged };
    struct LinkReport {
        LinkEvent event = LinkEvent::Lost;
        SYSTEMTIME since{}; // when the outage began (the first failed poll)
        uint16_t pollResult = 0;
    };
    struct StartReport {
        CAcquisitionRun::StartResult result = CAcquisitionRun::StartResult::PortFailed;
        TdaHeader header{};
        std::string tempPath;
    };

    // Called on the engine's thread; they must not call back into the engine
    // synchronously (Abandon, Flush).
    struct Listener {
        std::function<void(const StartReport&)> started;
        std::function<void(const TickReport&)> ticked;
        std::function<void(const LinkReport&)> link;
        std::function<void(bool complete)> stopped;
    };

    // selfPaced false: ticks come only from TickNow (tests step the run).
    CAcquisitionEngine(CZorComBuf& rxBuf, int32_t& portOpen, Listener listener,
                       bool selfPaced = true);
    // Finishes the job in flight, drops those still queued (a start the owner
    // no longer waits for), abandons a run still active (its file stays for
    // recovery) and joins.
    ~CAcquisitionEngine();
    CAcquisitionEngine(const CAcquisitionEngine&) = delete;
    CAcquisitionEngine& operator=(const CAcquisitionEngine&) = delete;

    // Asynchronous; the listener hears the result.
    void Start(const SerialLine& line, int32_t sampleInterval, const CurveParameters& curvePara,
               const std::string& folder);
    void Stop(const ChannelNameTable& names);
    // Runs job on the engine's thread between two ticks.
    void Post(std::function<void()> job);
    // Records the next runs into exactly this new file (vantrel-cli record's
    // <out>.part) instead of a TRC<hex>.tmp in the data folder.
    void RecordInto(const std::string& path) {
        Post([this, path] { m_run.RecordInto(path); });
    }
    // Hands the run's rows to sink from the next tick on (nullptr: to no one).
    // The sink must outlive the engine or be replaced first.
    void SetRowSink(IRecordedRowSink* sink) {
        Post([this, sink] { m_run.SetRowSink(sink); });
    }
    // One tick now (when not self-paced).
    void TickNow();

    // Alarm limits written to the device during the run: the run keeps them
    // from its next row on (CAcquisitionRun::SetAlarmLimits, on this thread).
    void SetAlarmLimits(const TdaAlarmLimits& limits);

    // Blocking, for the close paths: lets go of file and port, after the
    // transaction in flight (at most one poll budget).
    void Abandon();
    // Blocks until every job posted so far has run.
    void Flush();

    // Read only on the engine's thread or after Flush.
    const CAcquisitionRun& Run() const { return m_run; }
    bool LinkLost() const { return m_linkLost; }
    bool Paced() const { return m_selfPaced; }

private:
    void Worker();
    void RunDueTicks();
    void DoTick(CAcquisitionRun::Reading reading);
    void FollowLink(const SYSTEMTIME& now);
    void TryReconnect();
    Clock::time_point NextWake() const;
    bool Pacing() const;

    CAcquisitionRun m_run;
    Listener m_listener;
    const bool m_selfPaced;

    // Engine thread only.
    Clock::time_point m_tickZero{};
    long long m_ticksDone = 0;
    int m_failedPolls = 0;
    SYSTEMTIME m_outageSince{};
    bool m_linkLost = false;
    bool m_halted = false; // another device answered: no more rows
    Clock::time_point m_nextReopen{};

    std::mutex m_mutex; // guards the queue and the flags below
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};
