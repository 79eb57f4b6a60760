// vantrel-cli record --port N --seconds S --out FILE.tda: a headless
// acquisition run for loggers without a screen. The same run code and file
// format as the program's real-time window. The run grows in FILE.tda.part,
// next to FILE.tda, synced after every sample, so it is a valid recording at
// every moment (after a kill or a power cut it opens as it is). When the run
// ends (after S seconds, or at SIGINT, SIGTERM or SIGHUP) the name table is
// appended and FILE.tda.part is renamed to FILE.tda. When the device stops
// answering the run goes on under the hold rule and reconnects by itself;
// outage and return are logged to stderr. Another device answering after an
// outage ends the run (the rows so far are saved).
//
// With --db CONNINFO every row also goes to the history database, from a
// thread of its own: an unreachable database never holds up a sample, its
// state changes are reported on stderr, and the rows it missed are sent from
// the file when it is back (also after the run, up to a minute).

#include "verbs.h"

#include "acquisitionengine.h"
#include "atomicfile.h"
#include "curveparameters.h"
#include "datafolder.h"
#include "historystreamer.h"
#include "historytransfer.h"
#include "timearith.h"
#include "zorcombuf.h"
#include "zorcomm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) {
    g_stopRequested = 1;
}

void InstallStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a sleeping tick wakes up at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr); // the terminal went away: finish like SIGTERM
    // A file size limit makes writes fail (and the run stop cleanly) rather
    // than killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
}

struct RecordOptions {
    SerialLine line;
    long long seconds = -1;
    int32_t interval = 1;
    std::string out;
    bool stats = false;
    std::string db; // empty: no streaming
};

bool ParseInt(const std::string& s, long long lo, long long hi, long long& v) {
    char* end = nullptr;
    errno = 0;
    long long x = std::strtoll(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || *end || x < lo || x > hi)
        return false;
    v = x;
    return true;
}

bool ParseOptions(const CliArgs& a, RecordOptions& o) {
    for (size_t i = 0; i < a.args.size(); ++i) {
        const std::string& k = a.args[i];
        if (k == "--stats") {
            o.stats = true;
            continue;
        }
        if (i + 1 >= a.args.size())
            return false;
        const std::string& v = a.args[++i];
        long long n = 0;
        if (k == "--out")
            o.out = v;
        else if (k == "--db")
            o.db = v;
        else if (k == "--port" && ParseInt(v, 1, 255, n))
            o.line.port = int(n);
        else if (k == "--seconds" && ParseInt(v, 0, 1LL << 40, n))
            o.seconds = n;
        else if (k == "--interval" && ParseInt(v, 1, 86400, n))
            o.interval = int32_t(n);
        else if (k == "--baud" && ParseInt(v, 50, 4000000, n))
            o.line.baud = uint32_t(n);
        else
            return false;
    }
    return !o.out.empty() && o.seconds >= 0;
}

// The curve parameters and names the program would record with: those of
// CURVEPARA.DAT in the data folder, or the fresh ones.
void LoadCurveSettings(CurveParameters& p, ChannelNameTable& names) {
    p = MakeFreshCurveParameters();
    names = MakeEmptyChannelNameTable();
    std::ifstream f(std::filesystem::path(vantrel::DataFolder()) / "CURVEPARA.DAT",
                    std::ios::binary);
    CurveParameters fp{};
    ChannelNameTable fn{};
    if (f.read(reinterpret_cast<char*>(&fp), sizeof fp) &&
        f.read(reinterpret_cast<char*>(&fn), sizeof fn)) {
        p = fp;
        names = fn;
        TerminateChannelNames(names);
    }
}

std::string ClockText(const SYSTEMTIME& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.wHour % 100, t.wMinute % 100,
                  t.wSecond % 100);
    return text;
}

// The serial library's messages go to stderr, except while the run reopens
// the port after an outage (every few seconds; the outage is logged once).
void PrintComMessage(const char* text) {
    if (!LineMessagesMuted())
        std::fprintf(stderr, "%s\n", text);
}

// What the engine reports, gathered for the main thread.
struct RecordState {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    CAcquisitionRun::StartResult startResult = CAcquisitionRun::StartResult::PortFailed;
    bool writeFailed = false;
    bool deviceChanged = false;
    bool complete = true;
    long long ticks = 0;

    CAcquisitionEngine::Listener Listener() {
        CAcquisitionEngine::Listener l;
        l.started = [this](const CAcquisitionEngine::StartReport& r) {
            std::lock_guard lock(mutex);
            started = true;
            startResult = r.result;
        };
        l.ticked = [this](const CAcquisitionEngine::TickReport& r) {
            std::lock_guard lock(mutex);
            ++ticks;
            if (r.result == CAcquisitionRun::TickResult::WriteFailed) {
                writeFailed = true;
                changed.notify_all();
            }
        };
        l.link = [this](const CAcquisitionEngine::LinkReport& r) {
            const SYSTEMTIME now = CurrentLocalTime();
            switch (r.event) {
            case CAcquisitionEngine::LinkEvent::Lost:
                std::fprintf(stderr,
                             "vantrel-cli record: %s link lost (no answer since %s, result %u); "
                             "rows go on under the hold rule\n",
                             ClockText(now).c_str(), ClockText(r.since).c_str(), r.pollResult);
                break;
            case CAcquisitionEngine::LinkEvent::Restored:
                std::fprintf(stderr, "vantrel-cli record: %s link back (lost since %s)\n",
                             ClockText(now).c_str(), ClockText(r.since).c_str());
                break;
            case CAcquisitionEngine::LinkEvent::DeviceChanged: {
                std::fprintf(stderr,
                             "vantrel-cli record: %s another device answers: 连接设备失败！\n",
                             ClockText(now).c_str());
                std::lock_guard lock(mutex);
                deviceChanged = true;
                changed.notify_all();
                break;
            }
            }
        };
        l.stopped = [this](bool ok) {
            std::lock_guard lock(mutex);
            complete = ok;
        };
        return l;
    }
};

const char* StreamStateText(StreamState s) {
    switch (s) {
    case StreamState::Connecting:
        return "connecting";
    case StreamState::Streaming:
        return "streaming";
    case StreamState::CatchingUp:
        return "catching up from the file";
    case StreamState::Down:
        return "not reachable; rows stay in the file and are sent later";
    default:
        return "idle";
    }
}

// Reports the streamer's state on stderr when it changes.
class CStreamReporter {
public:
    explicit CStreamReporter(const CHistoryStreamer* s) : m_streamer(s) {}
    void Report() {
        if (!m_streamer)
            return;
        StreamStatus st = m_streamer->Status();
        if (st.state == m_last && st.message == m_lastMessage)
            return;
        m_last = st.state;
        m_lastMessage = st.message;
        std::fprintf(stderr, "database: %s%s%s\n", StreamStateText(st.state),
                     st.message.empty() ? "" : ": ", st.message.c_str());
    }

private:
    const CHistoryStreamer* m_streamer;
    StreamState m_last = StreamState::Idle;
    std::string m_lastMessage;
};

HistoryRunInfo StreamRunInfo(const TdaHeader& header, const CurveParameters& para, int port) {
    HistoryRunInfo info;
    info.header = header;
    info.params = para;
    info.host = LocalHostName();
    info.port = port;
    return info;
}

const char* StartFailureText(CAcquisitionRun::StartResult r) {
    switch (r) {
    case CAcquisitionRun::StartResult::PortFailed:
        return "the serial port cannot be opened";
    case CAcquisitionRun::StartResult::ConnectFailed:
        return "连接设备失败！";
    case CAcquisitionRun::StartResult::FileFailed:
        return "文件保存错误!";
    default:
        return "";
    }
}

// The run's own file next to the output: renamed to the output at the end.
std::string PartPath(const std::string& out) {
    return out + ".part";
}

// The finished .part becomes the output: one rename in one folder, so the
// output is either the old file or the whole new recording.
bool PublishPart(const std::string& part, const std::string& out) {
    if (std::rename(part.c_str(), out.c_str()) != 0)
        return false;
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    SyncFolder(folder.empty() ? std::filesystem::path(".") : folder);
    return true;
}

} // namespace

const char* const kRecordUsage =
    "record --port N --seconds S --out FILE.tda [--interval SEC] [--baud RATE] [--stats]\n"
    "      [--db CONNINFO]\n"
    "      records into FILE.tda.part (a valid recording after every sample, so a\n"
    "      killed run can be opened as it is), renamed to FILE.tda at the end;\n"
    "      SIGINT, SIGTERM and SIGHUP end the run normally. An existing\n"
    "      FILE.tda.part (an interrupted run) is never overwritten: rename it first.";

int CmdRecord(const CliArgs& a) {
    RecordOptions o;
    if (!ParseOptions(a, o)) {
        std::fprintf(stderr, "usage: vantrel-cli %s\n", kRecordUsage);
        return 2;
    }
    InstallStopHandlers();

    CurveParameters para{};
    ChannelNameTable names{};
    LoadCurveSettings(para, names);
    SetComMessageHandler(PrintComMessage);
    CZorComBuf rxBuf;
    int32_t portOpen = 0;
    RecordState state;
    CAcquisitionEngine engine(rxBuf, portOpen, state.Listener());
    const auto begin = std::chrono::steady_clock::now();
    const std::string part = PartPath(o.out);
    engine.RecordInto(part);
    engine.Start(o.line, o.interval, para, vantrel::DataFolder());
    engine.Flush();
    if (state.startResult != CAcquisitionRun::StartResult::Started) {
        std::fprintf(stderr, "vantrel-cli record: %s\n", StartFailureText(state.startResult));
        if (state.startResult == CAcquisitionRun::StartResult::FileFailed)
            std::fprintf(stderr, "vantrel-cli record: cannot create %s%s\n", part.c_str(),
                         std::filesystem::exists(part) ? " (it exists: an interrupted run)" : "");
        return 1;
    }
    const TdaHeader startHeader = engine.Run().Header();
    std::fprintf(stderr, "recording %d channels from COM%d every %d s into %s\n",
                 startHeader.channelCount, o.line.port, startHeader.sampleInterval,
                 engine.Run().TempPath().c_str());
    std::unique_ptr<CHistoryStreamer> streamer;
    if (!o.db.empty()) {
        streamer = std::make_unique<CHistoryStreamer>(o.db);
        if (streamer->BeginRun(StreamRunInfo(startHeader, para, o.line.port),
                               engine.Run().TempPath()))
            engine.SetRowSink(streamer.get());
        else
            std::fprintf(stderr, "database: the run's file cannot be opened for streaming\n");
    }
    CStreamReporter reporter(streamer.get());

    // The engine paces the run on the monotonic clock; this thread only waits
    // for the end: the time is up, a signal, a failed write or another device.
    const auto end = begin + std::chrono::seconds(o.seconds);
    {
        std::unique_lock lock(state.mutex);
        while (!g_stopRequested && !state.writeFailed && !state.deviceChanged &&
               std::chrono::steady_clock::now() < end) {
            state.changed.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            reporter.Report();
            lock.lock();
        }
    }
    if (state.writeFailed)
        std::fprintf(stderr, "vantrel-cli record: 文件保存错误!\n");

    engine.Flush();
    const std::string temp = engine.Run().TempPath();
    const TdaHeader finalHeader = engine.Run().Header();
    engine.Stop(names);
    engine.SetRowSink(nullptr);
    engine.Flush();
    if (streamer)
        streamer->EndRun(finalHeader, para, names);
    const int samples = engine.Run().Header().sampleCount;
    const bool complete = state.complete;
    const bool writeFailed = state.writeFailed;
    if (o.stats) {
        const auto& s = engine.Run().Syncs();
        std::printf("ticks %lld\n", state.ticks);
        std::printf("fdatasync %lld, mean %.3f ms, max %.3f ms\n", s.samples,
                    s.samples ? s.totalNs / 1e6 / double(s.samples) : 0.0, s.maxNs / 1e6);
    }
    if (!PublishPart(temp, o.out)) {
        std::fprintf(stderr, "vantrel-cli record: cannot write %s; the recording stays in %s\n",
                     o.out.c_str(), temp.c_str());
        return 1;
    }
    std::printf("%d samples saved to %s\n", samples, o.out.c_str());
    if (streamer) {
        // The file stays open in the streamer, so it can still catch up.
        bool stored = streamer->WaitStored(std::chrono::seconds(60));
        reporter.Report();
        StreamStatus st = streamer->Status();
        if (stored) {
            std::printf("%lld rows in the database\n", st.stored);
        } else {
            std::fprintf(stderr,
                         "database: %lld of %lld rows stored; send the rest with "
                         "vantrel-cli push %s --db ...\n",
                         st.stored, st.recorded, o.out.c_str());
        }
    }
    if (!complete)
        std::fprintf(stderr, "vantrel-cli record: the channel names could not be written\n");
    return writeFailed || !complete ? 1 : 0;
}
