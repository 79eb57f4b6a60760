/*
 * Runs a worker thread that mirrors the current run into the database while acquisition goes on.
 * BeginRun, OnRowRecorded and EndRun only change shared state under m_mutex and signal m_wake. The
 * thread takes a begun run in TakeNewRun, then Work connects, finds or creates the stored run,
 * sends rows in batches and finally stores the end images. A batch comes from the in-memory queue
 * when it holds the next unsent row, otherwise from the journal file. Any failure closes the
 * connection, marks the status Down and schedules a retry after m_retry; m_progress wakes
 * WaitStored after each batch and each pass.
 */
#include "historystreamer.h"

#include "historyschema.h"

#include <algorithm>
#include <cstring>

CHistoryStreamer::CHistoryStreamer(std::string conninfo) : m_conninfo(std::move(conninfo)) {
    // Started in the body, after every member is initialized; the thread then waits on m_wake
    // until there is work or m_quit.
    m_thread = std::thread([this] { ThreadMain(); });
}

CHistoryStreamer::~CHistoryStreamer() {
    {
        std::lock_guard lk(m_mutex);
        // Set under the lock so the thread's wait predicate cannot miss it between its check and
        // its wait.
        m_quit = true;
    }
    m_wake.notify_all();
    // The thread checks m_quit only between passes, so this waits for a Work pass in progress to
    // return.
    m_thread.join();
}

void CHistoryStreamer::SetRetryInterval(std::chrono::milliseconds pause) {
    std::lock_guard lk(m_mutex);
    m_retry = pause;
}

bool CHistoryStreamer::BeginRun(const HistoryRunInfo& info, const std::string& journalPath) {
    CTdaFile journal;
    // Opened on the caller's thread, so a file that cannot be opened is reported here and no run
    // is followed.
    if (journal.Open(journalPath) != TdaError::None)
        return false;
    {
        std::lock_guard lk(m_mutex);
        // Only the pending slots are filled; the thread moves them into its own members in
        // TakeNewRun.
        m_newRun = true;
        m_pendingInfo = info;
        m_pendingJournal = std::move(journal);
        m_queue.clear();
        m_held.clear();
        m_recorded = 0;
        m_endPending = false;
        m_down = false;
        m_status = {StreamState::Connecting, "", 0, 0};
    }
    m_wake.notify_all();
    return true;
}

void CHistoryStreamer::OnRowRecorded(long long row, const int16_t* values, int channels,
                                     const std::bitset<kMaxChannels>& held) {
    // Bounds the memcpy and the mask loop below to the row's fixed-size storage.
    channels = std::clamp(channels, 0, kMaxChannels);
    {
        std::lock_guard lk(m_mutex);
        // max keeps the count from going back when a row index arrives again or out of order.
        m_recorded = std::max(m_recorded, row + 1);
        m_status.recorded = m_recorded;
        std::bitset<kMaxChannels> mask = held;
        // Bits beyond the run's channels are cleared, so a row with only those bits set takes no
        // map entry.
        for (int c = channels; c < kMaxChannels; ++c)
            mask.reset(size_t(c));
        // Only rows with a held value get an entry; NextBatch gives every other row an empty mask.
        if (mask.any())
            m_held[row] = mask;
        // When the queue is full the values are dropped, but the row is still counted, so
        // NextBatch later reads it from the journal.
        if (m_queue.size() < kMaxQueuedRows) {
            QueuedRow q{row, {}};
            std::memcpy(q.values, values, size_t(channels) * sizeof(int16_t));
            m_queue.push_back(q);
        }
    }
    m_wake.notify_all();
}

void CHistoryStreamer::EndRun(const TdaHeader& header, const CurveParameters& params,
                              const ChannelNameTable& names) {
    {
        std::lock_guard lk(m_mutex);
        // Only the latest end is kept; a second EndRun before it is stored replaces the first.
        m_end = {header, params, names};
        m_endPending = true;
    }
    m_wake.notify_all();
}

bool CHistoryStreamer::WaitStored(std::chrono::milliseconds limit) {
    std::unique_lock lk(m_mutex);
    return m_progress.wait_for(lk, limit, [&] {
        return !m_newRun && m_status.stored >= m_recorded && !m_endPending &&
               m_status.state != StreamState::Connecting && m_status.state != StreamState::Down;
    });
}

StreamStatus CHistoryStreamer::Status() const {
    std::lock_guard lk(m_mutex);
    return m_status;
}

void CHistoryStreamer::SetState(StreamState s) {
    std::lock_guard lk(m_mutex);
    m_status.state = s;
    if (s == StreamState::Streaming)
        m_status.message.clear();
}

bool CHistoryStreamer::HasWork() const {
    // Called with m_mutex held. Work is due for a run still to be taken, or for the current run
    // when it is not yet opened in the database, has unsent rows or an unstored end.
    return m_newRun || (m_haveRun && (m_dbRun.id < 0 || m_recorded > m_nextToSend || m_endPending));
}

void CHistoryStreamer::TakeNewRun() {
    if (!m_newRun)
        return;
    m_newRun = false;
    m_haveRun = true;
    m_info = m_pendingInfo;
    m_journal = std::move(m_pendingJournal);
    // Cleared so OpenRun looks the run up again; sending restarts at row 0 until OpenRun learns
    // what is stored.
    m_dbRun = {};
    m_nextToSend = 0;
}

void CHistoryStreamer::ThreadMain() {
    std::unique_lock lk(m_mutex);
    while (true) {
        // While down, the thread sleeps until m_retryAt unless a new run or quit comes; rows
        // arriving meanwhile do not bring the retry forward.
        if (m_down && !m_newRun)
            m_wake.wait_until(lk, m_retryAt, [&] { return m_quit || m_newRun; });
        else
            m_wake.wait(lk, [&] { return m_quit || HasWork(); });
        if (m_quit)
            break;
        TakeNewRun();
        if (!HasWork()) {
            // Reached after a retry wait that found no work; clearing m_down makes the next wait
            // an untimed one.
            m_down = false; // nothing to retry until rows come
            continue;
        }
        // Work runs unlocked so the producer threads never wait on database I/O; it locks briefly
        // whenever it touches shared state.
        lk.unlock();
        const bool ok = Work();
        lk.lock();
        m_down = !ok;
        if (!ok)
            m_retryAt = std::chrono::steady_clock::now() + m_retry;
        m_progress.notify_all();
    }
}

bool CHistoryStreamer::Failed(const std::string& message) {
    // Closing makes the next Connect reopen and run the schema check again.
    m_conn.Close();
    std::lock_guard lk(m_mutex);
    m_status.state = StreamState::Down;
    m_status.message = message;
    return false;
}

bool CHistoryStreamer::Work() {
    // Each step needs the previous one; the first failure ends the pass, with Failed having set
    // the status.
    return Connect() && OpenRun() && SendRecorded() && StoreEnd();
}

bool CHistoryStreamer::Connect() {
    if (m_conn.IsAlive())
        return true;
    if (!m_conn.Open(m_conninfo))
        return Failed(m_conn.Error());
    std::string error;
    if (!CHistorySchema::Ensure(m_conn, error))
        return Failed(error);
    return true;
}

bool CHistoryStreamer::OpenRun() {
    // The run is looked up once per run; m_dbRun is reset when a new run is taken or this lookup
    // fails.
    if (m_dbRun.id >= 0)
        return true;
    CHistoryStore store(m_conn);
    long long count = 0, end = 0;
    if (!store.OpenRun(m_info, m_dbRun) || !store.StoredRows(m_dbRun.id, count, end)) {
        m_dbRun = {};
        return Failed(store.Error());
    }
    // Resumes only when the stored rows are exactly 0..count-1. With rows 0..9 and 15 stored,
    // count is 11 and end 16, so sending starts over and the row key drops duplicates.
    if (count == end)
        m_nextToSend = std::max(m_nextToSend, count);
    std::lock_guard lk(m_mutex);
    m_status.stored = m_nextToSend;
    return true;
}

bool CHistoryStreamer::ReadFromJournal(Batch& b) {
    // The file is reloaded before each read because acquisition keeps appending to it.
    b.values.resize(size_t(b.count) * size_t(m_dbRun.channels));
    if (m_journal.Reload() != TdaError::None ||
        m_journal.ReadRowsPacked(b.first, b.count, b.values.data()) != b.count)
        return false;
    return true;
}

// Takes the next rows to send: from the queue when it holds the next row,
// otherwise from the file up to the first queued row.
bool CHistoryStreamer::NextBatch(Batch& b) {
    const int channels = m_dbRun.channels;
    std::lock_guard lk(m_mutex);
    // Queued rows below m_nextToSend were already sent, for instance from the journal.
    while (!m_queue.empty() && m_queue.front().index < m_nextToSend)
        m_queue.pop_front();
    b.first = m_nextToSend;
    b.count = 0;
    b.values.clear();
    if (m_nextToSend >= m_recorded)
        return false;
    // With next row 100 and 10000 recorded, the limit is 5100.
    long long limit = std::min(m_recorded, m_nextToSend + kBatchRows);
    // With the queue starting at row 250 and next row 100, rows 100..249 come from the file.
    b.fromJournal = m_queue.empty() || m_queue.front().index != m_nextToSend;
    if (b.fromJournal) {
        if (!m_queue.empty())
            limit = std::min(limit, m_queue.front().index);
        b.count = limit - b.first;
    } else {
        for (const QueuedRow& q : m_queue) {
            // A queue batch ends at the first gap in the indices or at the limit.
            if (q.index != b.first + b.count || q.index >= limit)
                break;
            b.values.insert(b.values.end(), q.values, q.values + channels);
            ++b.count;
        }
    }
    b.held.assign(size_t(b.count), {});
    // Masks are placed by row - first; entries past a queue batch's count are skipped.
    for (auto it = m_held.lower_bound(b.first); it != m_held.end() && it->first < limit; ++it)
        if (it->first - b.first < b.count)
            b.held[size_t(it->first - b.first)] = it->second;
    return true;
}

bool CHistoryStreamer::SendRecorded() {
    CHistoryStore store(m_conn);
    Batch b;
    while (NextBatch(b)) {
        if (b.fromJournal) {
            SetState(StreamState::CatchingUp);
            if (!ReadFromJournal(b))
                return Failed("the run's file cannot be read back: " + m_journal.Path());
        }
        // Captures b by reference; used only during the InsertRows call.
        const HeldLookup held = [&](long long row) -> std::optional<std::bitset<80>> {
            return b.held[size_t(row - b.first)];
        };
        if (!store.InsertRows(m_dbRun, b.first, b.count, b.values.data(), held))
            return Failed(store.Error());
        // Advanced only after the insert succeeded, so a failed batch is sent whole again;
        // duplicates are dropped by the key.
        m_nextToSend = b.first + b.count;
        std::lock_guard lk(m_mutex);
        // Masks of stored rows are no longer needed.
        m_held.erase(m_held.begin(), m_held.lower_bound(m_nextToSend));
        m_status.stored = m_nextToSend;
        m_status.state = StreamState::Streaming;
        m_status.message.clear();
        m_progress.notify_all();
    }
    SetState(StreamState::Streaming);
    return true;
}

bool CHistoryStreamer::StoreEnd() {
    RunEnd end{};
    {
        std::lock_guard lk(m_mutex);
        // Reached only after SendRecorded returned true, so the end images follow every row
        // recorded so far.
        if (!m_endPending)
            return true;
        end = m_end;
    }
    CHistoryStore store(m_conn);
    if (!store.UpdateRunImages(m_dbRun.id, end.header, end.params, &end.names))
        return Failed(store.Error());
    std::lock_guard lk(m_mutex);
    // Cleared only on success; a failed update is retried on the next pass.
    m_endPending = false;
    return true;
}
