/*
 * Runs a CAcquisitionRun on one worker thread that drains a mutex-guarded job queue; each public
 * call posts a lambda, and the worker runs the lambdas in order. When self-paced, the worker also
 * runs the ticks that the steady clock says are due, between batches of jobs. DoTick records one
 * row, FollowLink counts failed polls until it declares an outage, and TryReconnect reopens the
 * port on a schedule. The pacing and link fields are written only from the worker, so a job and a
 * tick never run at the same time. Results go out through the listener, still on the worker
 * thread.
 */
#include "acquisitionengine.h"

#include "timearith.h"
#include "zormodbusrtu.h"

#include <algorithm>
#include <future>

CAcquisitionEngine::CAcquisitionEngine(CZorComBuf& rxBuf, int32_t& portOpen, Listener listener,
                                       bool selfPaced)
    : m_run(rxBuf, portOpen), m_listener(std::move(listener)), m_selfPaced(selfPaced) {
    // The thread starts in the body, after every member is constructed, because Worker reads them
    // at once.
    m_thread = std::thread([this] { Worker(); });
}

CAcquisitionEngine::~CAcquisitionEngine() {
    {
        std::lock_guard lock(m_mutex);
        // Setting m_quit under the mutex keeps the worker from checking the predicate and then
        // sleeping through the notify.
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // This runs after the join, so the run is never touched by two threads.
    if (m_run.IsActive())
        m_run.Abandon();
}

void CAcquisitionEngine::Post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void CAcquisitionEngine::SetAlarmLimits(const TdaAlarmLimits& limits) {
    Post([this, limits] { m_run.SetAlarmLimits(limits); });
}

void CAcquisitionEngine::Start(const SerialLine& line, int32_t sampleInterval,
                               const CurveParameters& curvePara, const std::string& folder) {
    Post([this, line, sampleInterval, curvePara, folder] {
        CurveParameters para = curvePara;
        StartReport report;
        // The captured curvePara is const inside a non-mutable lambda, while Start needs a
        // writable one, hence the copy.
        report.result = m_run.Start(line, sampleInterval, para, folder, CurrentLocalTime());
        if (report.result == CAcquisitionRun::StartResult::Started) {
            // Tick k now falls due k periods after this point; the counters reset so an earlier
            // run's outage does not carry over.
            m_tickZero = Clock::now();
            m_ticksDone = 0;
            m_failedPolls = 0;
            m_linkLost = false;
            m_halted = false;
            report.header = m_run.Header();
            report.tempPath = m_run.TempPath();
        }
        if (m_listener.started)
            m_listener.started(report);
    });
}

void CAcquisitionEngine::Stop(const ChannelNameTable& names) {
    Post([this, names] {
        if (!m_run.IsActive())
            return;
        // Ticks that came due while the last poll ran still get their rows.
        const long long due = (Clock::now() - m_tickZero) / kTickPeriod;
        while (Pacing() && m_ticksDone < due)
            DoTick(CAcquisitionRun::Reading::None);
        const bool complete = m_run.Stop(names);
        if (m_listener.stopped)
            m_listener.stopped(complete);
    });
}

void CAcquisitionEngine::TickNow() {
    Post([this] {
        if (!m_run.IsActive() || m_halted)
            return;
        if (m_linkLost)
            TryReconnect(); // stepped ticks do not wait for the reopen period
        // TryReconnect may have set m_halted (another device), so this is checked again.
        if (!m_halted)
            DoTick(m_linkLost ? CAcquisitionRun::Reading::None : CAcquisitionRun::Reading::Poll);
    });
}

void CAcquisitionEngine::Abandon() {
    Post([this] { m_run.Abandon(); });
    Flush();
}

void CAcquisitionEngine::Flush() {
    // A marker behind every job posted so far: when it has run, so have they.
    std::promise<void> done;
    // Capturing by reference is sound only because this call does not return until the marker has
    // run.
    Post([&done] { done.set_value(); });
    done.get_future().wait();
}

bool CAcquisitionEngine::Pacing() const {
    return m_selfPaced && m_run.IsActive() && !m_halted;
}

CAcquisitionEngine::Clock::time_point CAcquisitionEngine::NextWake() const {
    // Example: with 4 ticks done, the next wake is tick zero plus 5 s.
    Clock::time_point next = m_tickZero + kTickPeriod * (m_ticksDone + 1);
    if (m_linkLost)
        next = std::min(next, m_nextReopen);
    return next;
}

void CAcquisitionEngine::Worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto ready = [this] { return m_quit || !m_jobs.empty(); };
        if (Pacing())
            m_wake.wait_until(lock, NextWake(), ready);
        else
            m_wake.wait(lock, ready);
        // Quit is checked before the queue, so any jobs still queued are dropped.
        if (m_quit)
            break;
        while (!m_jobs.empty()) {
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The lock is let go while a job runs, so Post callers never wait on the line or the
            // disk.
            lock.unlock();
            job();
            lock.lock();
        }
        // A job may have started, stopped or halted the run, so Pacing is asked again.
        if (Pacing()) {
            lock.unlock();
            RunDueTicks();
            lock.lock();
        }
    }
}

void CAcquisitionEngine::RunDueTicks() {
    // Reconnecting first lets a restored link poll in this same round.
    if (m_linkLost && Clock::now() >= m_nextReopen)
        TryReconnect();
    const long long due = (Clock::now() - m_tickZero) / kTickPeriod;
    // Ticks left behind by an overrun are recorded without a reading; only
    // the latest asks the device.
    while (Pacing() && m_ticksDone < due) {
        // Example: 2 ticks done and due = 5 gives ticks 3 and 4 without a reading, and tick 5
        // polls.
        const bool latest = m_ticksDone + 1 == due;
        DoTick(latest && !m_linkLost ? CAcquisitionRun::Reading::Poll
                                     : CAcquisitionRun::Reading::None);
    }
}

void CAcquisitionEngine::DoTick(CAcquisitionRun::Reading reading) {
    const SYSTEMTIME now = CurrentLocalTime();
    TickReport report;
    report.result = m_run.Tick(now, reading);
    // Every tick counts here, including those the run only counts without sampling, so the pace
    // stays one per period whatever the interval.
    m_ticksDone += 1;
    report.late = reading == CAcquisitionRun::Reading::None;
    report.source = m_run.LastRowSource();
    report.header = m_run.Header();
    std::copy_n(m_run.CurrentRow(), kMaxChannels, report.row);
    if (report.result == CAcquisitionRun::TickResult::WriteFailed)
        m_halted = true; // the caller stops the run and says so
    // Only a sample that really asked the device moves the failure count; counted ticks, late
    // ticks and failed writes leave it unchanged.
    if (report.result == CAcquisitionRun::TickResult::Sampled &&
        reading == CAcquisitionRun::Reading::Poll)
        FollowLink(now);
    if (m_listener.ticked)
        m_listener.ticked(report);
}

void CAcquisitionEngine::FollowLink(const SYSTEMTIME& now) {
    const uint16_t result = m_run.LastPollResult();
    if (result == RTU_OK) {
        m_failedPolls = 0;
        return;
    }
    // The postfix test stamps the outage time on the first failure only; the second failure
    // reaches kFailedPollsForOutage.
    if (m_failedPolls++ == 0)
        m_outageSince = now;
    // A refused send marks the link lost at once.
    if (m_failedPolls < kFailedPollsForOutage && result != RTU_SEND_FAILED)
        return;
    m_linkLost = true;
    // Only the port is closed; the file stays open and later ticks record rows without a reading.
    m_run.DropLink();
    m_nextReopen = Clock::now() + kReopenPeriod;
    if (m_listener.link)
        m_listener.link(LinkReport{LinkEvent::Lost, m_outageSince, result});
}

void CAcquisitionEngine::TryReconnect() {
    switch (m_run.Reconnect()) {
    case CAcquisitionRun::ReconnectResult::NoDevice:
        // Nothing answered, so the next attempt is one reopen period later.
        m_nextReopen = Clock::now() + kReopenPeriod;
        return;
    case CAcquisitionRun::ReconnectResult::Restored:
        m_linkLost = false;
        m_failedPolls = 0;
        if (m_listener.link)
            m_listener.link(LinkReport{LinkEvent::Restored, m_outageSince, RTU_OK});
        return;
    case CAcquisitionRun::ReconnectResult::OtherDevice:
        // Halting stops both paced ticks and TickNow; the run stays active until the caller stops
        // it.
        m_halted = true;
        if (m_listener.link)
            m_listener.link(LinkReport{LinkEvent::DeviceChanged, m_outageSince, RTU_OK});
        return;
    }
}
