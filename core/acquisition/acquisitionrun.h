#pragma once
// One acquisition run, without any user interface: connecting to the device,
// the temporary recording file, the one-second tick with its sample and hold
// rules, and the stop. The real-time view, vantrel-cli record and the tests
// drive the same object; questions, messages and the recovery record are the
// caller's.
//
// Nothing recorded is lost: after every sample the header and the row are
// handed to the operating system and the file is synced to the disk. A write
// that fails rolls the header back to the rows that are really in the file
// and reports WriteFailed; the caller then stops the run and tells the user.

#include "curveparameters.h"
#include "filelock.h"
#include "tdafile.h"
#include "tdaheader.h"

#include <bitset>
#include <cstdint>
#include <string>

class CZorComBuf;

// The line settings handed to Open_Com (values, not table indexes).
struct SerialLine {
    int port = 1; // 1-based
    uint32_t baud = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0; // 0 one, 1 one and a half, 2 two
};

// Creates a new empty file "TRC" + up to four hex digits + ".tmp" in folder,
// exclusively (the file exists when the name is returned). Empty on failure.
// A lock on the new file is taken into lock when given.
std::string CreateRunTempFile(const std::string& folder, CFileLock* lock = nullptr);

// True on a thread that is reopening the port after an outage: the serial
// library's failure messages are not for the user then (the outage is shown
// where the run is shown). The program's message handlers ask this.
bool LineMessagesMuted();

// Copies a finished recording to dest through a synced temporary file in
// dest's folder, renamed over dest, so an existing dest stays whole on any
// failure. Only then is the source deleted. False (source kept) on failure.
bool CopyRecordingAndDelete(const std::string& source, const std::string& dest);

// Told of every row once it is in the file (the database streamer listens
// here). held[c] is set where the hold rule supplied channel c's value (the
// last good value repeated, or the zero recorded after the hold limit)
// instead of a reading. Called on the thread that ticks the run; it must
// return at once.
class IRecordedRowSink {
public:
    virtual ~IRecordedRowSink() = default;
    virtual void OnRowRecorded(long long row, const int16_t* values, int channels,
                               const std::bitset<kMaxChannels>& held) = 0;
};

class CAcquisitionRun {
public:
    static constexpr char kDeviceIdentity[] = "VQX7306A";
    static constexpr int kSlave = 1;
    static constexpr int kInfoBytes = 20;          // the part of the identity report used
    static constexpr uint16_t kParamRegister = 80; // channel count, upper, lower limit
    static constexpr int kHoldLimit = 2;           // failed polls that repeat the last good row
    static constexpr int kFailureCap = 10;

    enum class StartResult {
        Started,
        PortFailed,    // Open_Com refused; the serial library has shown its message
        ConnectFailed, // no identity, another identity or no parameters: "连接设备失败！"
        FileFailed,    // the temporary file cannot be made: "文件保存错误!"
    };
    enum class TickResult {
        Idle,        // no run
        Counted,     // no sample due on this tick
        Sampled,     // a row was written and synced
        WriteFailed, // the row could not be written: stop and show "文件保存错误!"
    };
    // Whether a sample due on this tick asks the device: a tick that came too
    // late (the previous poll overran) or falls in an outage records a row
    // without a reading, under the hold rule, so the file keeps one row per
    // interval.
    enum class Reading { Poll, None };
    // Where the values of the last row came from. The hold rule treats the
    // whole row alike: every channel is fresh, or every one is held or zero.
    enum class RowSource { Polled, Held, Zeroed };
    enum class ReconnectResult {
        Restored,    // the same device with the same channel count answers again
        NoDevice,    // the port cannot be opened or nothing answers yet
        OtherDevice, // another identity or channel count: the run must stop
    };

    // rxBuf is the program's one receive buffer; portOpen the program's
    // port-open flag (bOpen), kept true exactly while this run holds the port.
    CAcquisitionRun(CZorComBuf& rxBuf, int32_t& portOpen);
    ~CAcquisitionRun();
    CAcquisitionRun(const CAcquisitionRun&) = delete;
    CAcquisitionRun& operator=(const CAcquisitionRun&) = delete;

    // Opens the port (closing it first when the flag says open), checks the
    // identity, reads the device parameters, begins the header, creates the
    // temporary file in folder and writes header and curvePara (whose
    // channelCount and hasChannelNames are set for the run). An interval
    // below 1 s is recorded as 1 s, the pace at which the tick then samples.
    StartResult Start(const SerialLine& line, int32_t sampleInterval, CurveParameters& curvePara,
                      const std::string& folder, const SYSTEMTIME& now);

    // One tick (every second): samples when the interval is due.
    TickResult Tick(const SYSTEMTIME& now, Reading reading = Reading::Poll);

    // Lets go of the port after the link failed (the file stays open).
    void DropLink();
    // Reopens the port without messages and identifies the device again.
    ReconnectResult Reconnect();

    // Appends the name table, syncs and closes the file, closes the port.
    // False when the table could not be written (the rows are kept).
    // The lock on the file stays until ReleaseFile or the next start.
    bool Stop(const ChannelNameTable& names);

    // Records into exactly this new file instead of a TRC<hex>.tmp in the
    // data folder (vantrel-cli record: <out>.part). An existing file is
    // never overwritten: the start then fails with FileFailed.
    void RecordInto(const std::string& path) { m_fixedPath = path; }
    // The run file is saved or discarded: other programs may take it now.
    void ReleaseFile() { m_fileLock.Release(); }

    // Discards the run: closes the port and the file without a trailer.
    // Deleting the file is the caller's.
    void Abandon();

    // The sink told of each recorded row (none by default; not owned).
    void SetRowSink(IRecordedRowSink* sink) { m_rowSink = sink; }

    bool IsActive() const { return m_active; }
    int Port() const { return m_line.port; }
    const TdaHeader& Header() const { return m_header; }
    const std::string& TempPath() const { return m_tempPath; }
    const int16_t* CurrentRow() const { return m_currentRow; }
    const int16_t* LastGoodRow() const { return m_lastGoodRow; }
    int32_t TickCount() const { return m_tickCount; }
    int32_t ReadFailures() const { return m_readFailures; }
    uint16_t LastPollResult() const { return m_lastPollResult; }
    RowSource LastRowSource() const { return m_rowSource; }
    // The device's alarm limits read at the start (registers 81 and 82),
    // also kept in the recording's header (SetTdaAlarmLimits).
    const TdaAlarmLimits& AlarmLimits() const { return m_alarmLimits; }
    // Limits written to the device during the run: kept from the next row on.
    void SetAlarmLimits(const TdaAlarmLimits& limits);

    // Time spent handing each sample to the disk (fdatasync), for reports.
    struct SyncStats {
        long long samples = 0;
        long long totalNs = 0;
        long long maxNs = 0;
    };
    const SyncStats& Syncs() const { return m_syncStats; }

private:
    enum class Identity { Expected, NoAnswer, Other };
    // limits, when given, receives the alarm limits (registers 81 and 82).
    Identity IdentifyDevice(uint8_t& channelCount, TdaAlarmLimits* limits = nullptr);
    bool OpenPort();
    void ClosePort();
    bool Poll();
    void ApplyHoldRule(bool pollOk);
    bool WriteSample(const TdaHeader& before);
    void RollBackTo(const TdaHeader& before);
    void CutAfterRows();
    bool SyncFile();
    void CloseFile();

    CZorComBuf& m_rxBuf;
    int32_t& m_portOpen;
    SerialLine m_line;
    bool m_active = false;

    TdaHeader m_header{};
    std::string m_tempPath;
    int32_t m_tickCount = 0;
    int32_t m_readFailures = 0;
    int16_t m_lastGoodRow[kMaxChannels]{};
    int16_t m_currentRow[kMaxChannels]{};
    CTdaFile m_dataFile;
    // Held from the creation of the run file until it is saved or discarded:
    // it tells other programs on the data folder that the file is alive.
    CFileLock m_fileLock;
    std::string m_fixedPath;
    uint16_t m_lastPollResult = 0;
    RowSource m_rowSource = RowSource::Polled;
    TdaAlarmLimits m_alarmLimits;
    SyncStats m_syncStats;
    IRecordedRowSink* m_rowSink = nullptr;
};
