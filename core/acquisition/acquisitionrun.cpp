/*
 * Carries one recording through its life. Start creates and locks the temporary file, opens the
 * port, identifies the device over Modbus RTU and reads its parameters. Each Tick then polls when
 * the interval is due, applies the hold rule, writes and syncs the header and the row, and rolls
 * the header back if that fails. Stop appends the name table, or Abandon closes everything without
 * one. Tick, Stop and Abandon do nothing until a Start succeeds, while DropLink and Reconnect swap
 * the port between ticks without touching the file.
 */
#include "acquisitionrun.h"

#include "atomicfile.h"

#include "zorcombuf.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

// ---- Temporary file and saving ----

namespace {

// Creates path exclusively and locks it; false when it exists or cannot be
// made. The lock is taken before anything is written, so a probe by another
// program never finds a recording of ours unlocked.
bool CreateLockedFile(const std::string& path, CFileLock* lock) {
    // O_EXCL makes a taken name fail with EEXIST, which the name search relies on. The descriptor
    // is closed at once because the lock is taken by path.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    if (lock && !lock->Acquire(path)) {
        ::unlink(path.c_str());
        // EIO is set so the caller does not take this for a taken name and keep searching.
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

std::string CreateRunTempFile(const std::string& folder, CFileLock* lock) {
    // Like the platform's unique-name call: start from a varying number and
    // take the next free one, creating the file so the name is ours.
    std::random_device rd;
    // Example: start 0xFFFE goes to 0xFFFF, then wraps to 0, which is skipped, then to 1.
    unsigned start = (rd() ^ unsigned(::getpid())) & 0xFFFF;
    for (unsigned i = 0; i < 0x10000; ++i) {
        unsigned n = (start + i) & 0xFFFF;
        if (n == 0)
            continue;
        char name[16];
        // %X prints uppercase hex without padding: n = 0x1A3 gives TRC1A3.tmp. The longest name
        // plus its terminator fits in 16 bytes.
        std::snprintf(name, sizeof name, "TRC%X.tmp", n);
        std::string path = (fs::path(folder) / name).string();
        if (CreateLockedFile(path, lock))
            return path;
        // Any error other than a taken name ends the search.
        if (errno != EEXIST)
            return {};
    }
    // All 65535 names are taken.
    return {};
}

bool CopyRecordingAndDelete(const std::string& source, const std::string& dest) {
    std::error_code ec;
    // If either path does not exist, equivalent reports false through ec and the copy goes ahead.
    if (fs::equivalent(source, dest, ec))
        return true; // saved onto itself: nothing to copy, nothing to delete
    if (!CopyFileAtomically(source, dest))
        return false;
    // Once dest is whole, a failed removal does not change the result.
    fs::remove(source, ec);
    // The folder is synced so the removal is durable; a bare file name means the current folder.
    SyncFolder(fs::path(source).parent_path().empty() ? fs::path(".")
                                                      : fs::path(source).parent_path());
    return true;
}

// ---- The run ----

CAcquisitionRun::CAcquisitionRun(CZorComBuf& rxBuf, int32_t& portOpen)
    : m_rxBuf(rxBuf), m_portOpen(portOpen) {}

CAcquisitionRun::~CAcquisitionRun() {
    CloseFile();
}

void CAcquisitionRun::ClosePort() {
    // The shared flag is cleared so OpenPort does not close the port a second time.
    Close_Com(uint8_t(m_line.port));
    m_portOpen = 0;
}

CAcquisitionRun::Identity CAcquisitionRun::IdentifyDevice(uint8_t& channelCount,
                                                          TdaAlarmLimits* limits) {
    // The library copies as many bytes as the reply announces: give it room
    // for any reply and look only at the first 20 bytes.
    uint8_t report[256] = {};
    // The reply lands in a 256-byte buffer because the library copies as much as the device
    // announces.
    if (OnDeviceInfo(m_line.port, kSlave, &m_rxBuf, report) != RTU_OK)
        return Identity::NoAnswer;
    uint8_t info[kInfoBytes] = {};
    std::memcpy(info, report, kInfoBytes);
    // The text starts after byte 0, and strnlen is bounded to the 19 bytes left, so no terminator
    // is needed.
    const char* text = reinterpret_cast<const char*>(info + 1);
    size_t len = strnlen(text, kInfoBytes - 1);
    if (std::string(text, len) != kDeviceIdentity)
        return Identity::Other;
    uint16_t params[3] = {};
    if (OnReadMRegister(m_line.port, kSlave, kParamRegister, 3, &m_rxBuf, params) != RTU_OK)
        return Identity::NoAnswer;
    // Only the low byte of the first register is the channel count; the limits are read as signed.
    channelCount = uint8_t(params[0] & 0xFF);
    if (limits) {
        limits->upper = int16_t(params[1]);
        limits->lower = int16_t(params[2]);
    }
    return Identity::Expected;
}

bool CAcquisitionRun::OpenPort() {
    if (m_portOpen)
        ClosePort();
    // Open_Com's nonzero return is both the success test and the shared flag.
    m_portOpen = Open_Com(uint8_t(m_line.port), m_line.baud, m_line.byteSize, m_line.parity,
                          m_line.stopBits);
    return m_portOpen != 0;
}

namespace {
// The flag is per thread, so the worker's reopen does not mute messages on other threads.
thread_local bool t_lineMessagesMuted = false;
} // namespace

bool LineMessagesMuted() {
    return t_lineMessagesMuted;
}

void CAcquisitionRun::DropLink() {
    ClosePort();
}

CAcquisitionRun::ReconnectResult CAcquisitionRun::Reconnect() {
    t_lineMessagesMuted = true;
    // The mute covers OpenPort only, not the identification that follows.
    const bool opened = OpenPort();
    t_lineMessagesMuted = false;
    if (!opened)
        return ReconnectResult::NoDevice;
    uint8_t deviceChannels = 0;
    switch (IdentifyDevice(deviceChannels)) {
    case Identity::NoAnswer:
        ClosePort();
        return ReconnectResult::NoDevice;
    case Identity::Other:
        ClosePort();
        return ReconnectResult::OtherDevice;
    case Identity::Expected:
        break;
    }
    // This is the same clamp Start applies, so a device reporting more than kMaxChannels still
    // matches.
    if (std::min<int32_t>(deviceChannels, kMaxChannels) != m_header.channelCount) {
        ClosePort();
        return ReconnectResult::OtherDevice;
    }
    return ReconnectResult::Restored;
}

CAcquisitionRun::StartResult CAcquisitionRun::Start(const SerialLine& line, int32_t sampleInterval,
                                                    CurveParameters& curvePara,
                                                    const std::string& folder,
                                                    const SYSTEMTIME& now) {
    // A second Start on an active run reports Started and changes nothing.
    if (m_active)
        return StartResult::Started;
    m_line = line;
    if (!OpenPort())
        return StartResult::PortFailed;

    uint8_t deviceChannels = 0;
    // Reading the limits here replaces any set by SetAlarmLimits before the start.
    if (IdentifyDevice(deviceChannels, &m_alarmLimits) != Identity::Expected) {
        ClosePort();
        return StartResult::ConnectFailed;
    }

    int32_t channels = std::min<int32_t>(deviceChannels, kMaxChannels);
    // Example: an interval of 0 becomes 1.
    m_header = BeginTdaHeader(std::max<int32_t>(sampleInterval, 1), channels, now);
    SetTdaAlarmLimits(m_header, m_alarmLimits);
    curvePara.channelCount = channels;
    curvePara.hasChannelNames = 1;

    // The lock kept after the last Stop is let go before a new file is made.
    m_fileLock.Release();
    if (m_fixedPath.empty())
        m_tempPath = CreateRunTempFile(folder, &m_fileLock);
    else
        m_tempPath = CreateLockedFile(m_fixedPath, &m_fileLock) ? m_fixedPath : std::string();
    if (m_tempPath.empty() ||
        m_dataFile.Create(m_tempPath, m_header, curvePara) != TdaError::None || !SyncFile()) {
        // Cleanup runs in reverse: the file is closed, removed and unlocked, then the port is
        // closed.
        CloseFile();
        if (!m_tempPath.empty()) {
            std::error_code ec;
            fs::remove(m_tempPath, ec);
        }
        m_fileLock.Release();
        ClosePort();
        return StartResult::FileFailed;
    }

    // Counters reset only once the file exists, so a failed start leaves the last run's values in
    // place.
    m_tickCount = 0;
    m_readFailures = 0;
    std::fill(std::begin(m_lastGoodRow), std::end(m_lastGoodRow), 0);
    std::fill(std::begin(m_currentRow), std::end(m_currentRow), 0);
    m_syncStats = {};
    m_rowSource = RowSource::Polled;
    m_active = true;
    return StartResult::Started;
}

void CAcquisitionRun::SetAlarmLimits(const TdaAlarmLimits& limits) {
    m_alarmLimits = limits;
    // The new limits reach the file with the next row's header write.
    if (m_active)
        SetTdaAlarmLimits(m_header, limits); // on disk with the next row's header
}

bool CAcquisitionRun::Poll() {
    uint16_t values[kMaxChannels];
    // Reads channelCount registers from address 0; m_currentRow changes only on success.
    m_lastPollResult =
        OnReadMRegister(m_line.port, kSlave, 0, uint16_t(m_header.channelCount), &m_rxBuf, values);
    if (m_lastPollResult != RTU_OK)
        return false;
    for (int c = 0; c < m_header.channelCount; ++c)
        m_currentRow[c] = int16_t(values[c]);
    return true;
}

void CAcquisitionRun::ApplyHoldRule(bool pollOk) {
    const int n = m_header.channelCount;
    if (pollOk) {
        m_readFailures = 0;
        std::copy_n(m_currentRow, n, m_lastGoodRow);
        m_rowSource = RowSource::Polled;
        return;
    }
    // With kHoldLimit 2, the first two failures repeat the last good row and the third zeroes it.
    // Zeroing m_lastGoodRow keeps later holds at zero until a poll succeeds.
    if (m_readFailures < kHoldLimit) {
        std::copy_n(m_lastGoodRow, n, m_currentRow);
        m_rowSource = RowSource::Held;
    } else {
        std::fill_n(m_currentRow, n, 0);
        std::fill_n(m_lastGoodRow, n, 0);
        m_rowSource = RowSource::Zeroed;
    }
    // The cap keeps a long outage from growing the counter past kFailureCap.
    m_readFailures = std::min(m_readFailures + 1, kFailureCap);
}

CAcquisitionRun::TickResult CAcquisitionRun::Tick(const SYSTEMTIME& now, Reading reading) {
    if (!m_active)
        return TickResult::Idle;
    TickResult result = TickResult::Counted;
    // Sampling needs the count to reach the interval. Example: with interval 3, tick 1 only counts
    // (0 to 1), and ticks 4, 7 and so on sample, since each sample resets the count to 0 and then
    // adds 1.
    if (m_tickCount >= m_header.sampleInterval) {
        m_tickCount = 0;
        // Reading::None never calls Poll, so the hold rule treats it as a failed poll.
        const bool pollOk = reading == Reading::Poll && Poll();
        ApplyHoldRule(pollOk);
        // The header is copied before accounting so a failed write can restore it.
        const TdaHeader before = m_header;
        AccountForSample(m_header, now);
        result = WriteSample(before) ? TickResult::Sampled : TickResult::WriteFailed;
        if (result == TickResult::Sampled && m_rowSink) {
            std::bitset<kMaxChannels> held;
            // Every channel is marked held when the poll failed or was not asked, matching the
            // whole-row RowSource.
            if (!pollOk)
                held.set();
            m_rowSink->OnRowRecorded(m_header.sampleCount - 1LL, m_currentRow,
                                     m_header.channelCount, held);
        }
    }
    m_tickCount += 1;
    return result;
}

bool CAcquisitionRun::WriteSample(const TdaHeader& before) {
    // The header goes first, so the header on disk never lags the rows; a
    // reader takes the smaller of its count and the whole rows present.
    bool ok = m_dataFile.WriteHeader(m_header) == TdaError::None &&
              m_dataFile.AppendRow(m_currentRow) == TdaError::None;
    // Only the sync is timed, and it is counted even when the write before it failed.
    auto t0 = std::chrono::steady_clock::now();
    ok = ok && SyncFile();
    long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    m_syncStats.samples += 1;
    m_syncStats.totalNs += ns;
    m_syncStats.maxNs = std::max(m_syncStats.maxNs, ns);
    if (ok)
        return true;
    RollBackTo(before);
    return false;
}

void CAcquisitionRun::RollBackTo(const TdaHeader& before) {
    // The header must not count the row that failed: restore it and cut any
    // partial row, so the trailer of the stop lands after the last whole row.
    m_header = before;
    // The rollback's own write, cut and sync run whatever their results; WriteSample returns false
    // either way.
    m_dataFile.WriteHeader(m_header);
    CutAfterRows();
    SyncFile();
}

void CAcquisitionRun::CutAfterRows() {
    m_dataFile.TruncateAfterRows(m_header.sampleCount);
}

bool CAcquisitionRun::SyncFile() {
    return m_dataFile.Sync() == TdaError::None;
}

void CAcquisitionRun::CloseFile() {
    m_dataFile.Close();
}

bool CAcquisitionRun::Stop(const ChannelNameTable& names) {
    if (!m_active)
        return true;
    // The sync runs only if the table was appended.
    bool ok = m_dataFile.AppendNameTable(names) == TdaError::None && SyncFile();
    if (!ok) {
        // A partial table would be taken for one by readers: leave the rows only.
        CutAfterRows();
        SyncFile();
    }
    // The run ends and the port and file close even when the table failed; the file lock stays.
    m_active = false;
    ClosePort();
    CloseFile();
    return ok;
}

void CAcquisitionRun::Abandon() {
    if (!m_active)
        return;
    // No table is written and nothing is cut: the file keeps the rows recorded so far.
    m_active = false;
    ClosePort();
    CloseFile();
}
