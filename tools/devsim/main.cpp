// vantrel-devsim: the acquisition device on a pseudo-terminal, for the
// program, scripts, tests and benchmarks.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "devicesimulator.h"
#include "programversion.h"

using vantrel::devsim::Course;
using vantrel::devsim::CDeviceSimulator;
using vantrel::devsim::Fault;
using vantrel::devsim::SimulatorOptions;

namespace {

// Printed verbatim to stdout when ParseCommandLine meets --help or -h, after which the program
// exits with status 0 without starting anything.
const char kHelp[] = R"(Usage: vantrel-devsim [options]

Simulates the acquisition device (Modbus RTU slave) on a pseudo-terminal and
publishes it as <data folder>/ports/COM<n>, so the program opens it as COM<n>.
The data folder is $VANTREL_DATA_DIR, else $XDG_STATE_HOME/vantrel, else
~/.local/state/vantrel. Runs until SIGINT or SIGTERM (or --duration), then
removes the link.

With --tcp it is a serial device server instead: it listens on HOST:PORT,
answers RTU frames on one connection at a time, and publishes COM<n> as a port
file holding "tcp://HOST:PORT". SIGUSR1 cuts the current connection.

Device:
  --port N            publish as COM<N> (default 1)
  --slave N           slave address (default 1)
  --channels N        channels 1..120 in registers 0..N-1; register 80 starts
                      at N (default 8). Registers 80..82 (channel count, upper
                      and lower alarm limit) take precedence over readings.
  --identity TEXT     text answered to 0x11 (default VQX7306A)
  --alarm-high N      register 81 (default 300)
  --alarm-low N       register 82 (default 10)

Readings (tenths of a degree Celsius in the registers):
  --course KIND       sine (default), flat, or counter (flat plus the number of
                      earlier reads that included register 0)
  --base C            channel 0's base temperature (default 25)
  --spread C          offset added per channel (default 1)
  --amplitude C       sine amplitude (default 5)
  --period S          sine period in seconds (default 60)
  --noise C           random noise of +-C (default 0)
  --channel CH:BASE[:AMPLITUDE[:PERIOD]]
                      own course of channel CH (0-based); repeatable

Timing:
  --baud RATE         pace reply bytes at RATE (10 bit times per byte);
                      0 sends at once (default 0)
  --reply-delay MS    wait before every reply (default 0)
  --late-delay MS     delay of the 'late' fault (default 1500)

Faults:
  --fault KINDS       comma-separated kinds among: no-reply, bad-crc,
                      exception, other-slave, garbage, late, identity.
                      Alone, every reply gets one of them.
  --fault-rate R      probability 0..1 that a reply gets a fault (drawn from
                      --fault kinds, or from all kinds when none are given)
  --seed N            random seed (default 1)

Device server:
  --tcp HOST:PORT     serve TCP on HOST:PORT instead of a pseudo-terminal
                      (PORT 0: a free port, shown by --print-ready)
  --drop-after S      cut each connection S seconds after accepting it

Other:
  --log FILE          append one line per answered request
  --print-ready       print "READY pid=<pid> link=<path> tty=<path>" on stdout
                      once the port answers ("tcp=<url>" in place of tty=)
  --pid-file FILE     write the PID to FILE once ready (removed on exit)
  --duration S        stop by itself after S seconds
  --help              this text
  --version           the version
)";

// Splits the list at commas and hands each name to ParseFault; one unknown name rejects the whole
// option. Kinds are appended to the vector already in the options, so a repeated --fault adds to
// the earlier kinds.
bool ParseFaults(const std::string& list, std::vector<Fault>* faults) {
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ',')) {
        Fault fault;
        if (!vantrel::devsim::ParseFault(name, &fault))
            return false;
        faults->push_back(fault);
    }
    // An empty value yields no field at all, so it is rejected unless kinds were collected before.
    return !faults->empty();
}

bool ParseCourse(const std::string& name, Course* course) {
    if (name == "sine")
        *course = Course::Sine;
    else if (name == "flat")
        *course = Course::Flat;
    else if (name == "counter")
        *course = Course::Counter;
    else
        return false;
    return true;
}

// Reads CH:BASE[:AMPLITUDE[:PERIOD]], filling a missing amplitude or period from the options as
// they stand when this option is read. For example "2:30" with the defaults gives channel 2, base
// 30, amplitude 5, period 60, and a later --amplitude leaves it unchanged.
bool ParseChannelCourse(const std::string& text, const SimulatorOptions& options,
                        vantrel::devsim::ChannelCourse* course) {
    std::stringstream stream(text);
    std::string field;
    std::vector<double> numbers;
    while (std::getline(stream, field, ':')) {
        char* end = nullptr;
        double number = std::strtod(field.c_str(), &end);
        // strtod on an empty field consumes nothing and leaves end on the terminator, so without
        // the emptiness test "2::40" would pass with a zero amplitude.
        if (field.empty() || *end != '\0')
            return false;
        numbers.push_back(number);
    }
    // The channel is checked against the fixed limit of 120, not against --channels, and a
    // fraction passes and is truncated: "3.7:30" sets channel 3.
    if (numbers.size() < 2 || numbers.size() > 4 || numbers[0] < 0 || numbers[0] >= 120)
        return false;
    *course = {static_cast<int>(numbers[0]), numbers[1],
               numbers.size() > 2 ? numbers[2] : options.amplitudeCelsius,
               numbers.size() > 3 ? numbers[3] : options.periodSeconds};
    return course->periodSeconds > 0;
}

// "HOST:PORT" (HOST may be an IPv6 address in brackets), PORT 0..65535.
bool ParseListenAddress(const std::string& text, SimulatorOptions* options) {
    // The last colon separates the port, so the colons of an IPv6 host stay in the host:
    // "[::1]:5020" gives host "::1" and port 5020. A colon first or last means an empty host or
    // port and is rejected.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    // The end test rejects trailing text such as "5020x"; port 0 is allowed and leaves the choice
    // of port to the simulator.
    if (*end != '\0' || port < 0 || port > 65535)
        return false;
    options->tcpHost = host;
    options->tcpPort = static_cast<int>(port);
    return true;
}

// Reports the problem on stderr and returns 2, the exit status main passes on for any bad command
// line.
int Usage(const char* problem) {
    std::fprintf(stderr, "vantrel-devsim: %s (see --help)\n", problem);
    return 2;
}

// Besides the simulator options, holds what main handles itself; rateGiven records whether
// --fault-rate appeared, so that ParseCommandLine can tell an explicit rate from the default.
struct CommandLine {
    SimulatorOptions options;
    bool printReady = false;
    bool rateGiven = false;
    std::string pidFile;
    double duration = 0;
};

// Takes one option with its value; false when the option or its value is bad.
bool ApplyOption(const std::string& arg, const std::string& value, CommandLine* line) {
    SimulatorOptions& options = line->options;
    char* end = nullptr;
    // The value is read as a number once for every option; numeric holds only when the whole
    // non-empty value was consumed. Options that need a number and get text, or a number outside
    // their range, fall through to the final branch and return false. Integer options truncate, so
    // "--port 2.5" sets port 2.
    double number = std::strtod(value.c_str(), &end);
    bool numeric = end && *end == '\0' && !value.empty();
    vantrel::devsim::ChannelCourse channelCourse{};
    if (arg == "--port" && numeric && number >= 1 && number <= 28)
        options.port = static_cast<int>(number);
    else if (arg == "--slave" && numeric && number >= 1 && number <= 247)
        options.slave = static_cast<uint8_t>(number);
    else if (arg == "--channels" && numeric && number >= 1 && number <= 120)
        options.channels = static_cast<int>(number);
    else if (arg == "--identity")
        options.identity = value;
    else if (arg == "--alarm-high" && numeric)
        options.alarmHigh = static_cast<int16_t>(number);
    else if (arg == "--alarm-low" && numeric)
        options.alarmLow = static_cast<int16_t>(number);
    else if (arg == "--course" && ParseCourse(value, &options.course))
        ;
    else if (arg == "--base" && numeric)
        options.baseCelsius = number;
    else if (arg == "--spread" && numeric)
        options.spreadCelsius = number;
    else if (arg == "--amplitude" && numeric)
        options.amplitudeCelsius = number;
    else if (arg == "--period" && numeric && number > 0)
        options.periodSeconds = number;
    else if (arg == "--noise" && numeric && number >= 0)
        options.noiseCelsius = number;
    else if (arg == "--channel" && ParseChannelCourse(value, options, &channelCourse))
        options.channelCourses.push_back(channelCourse);
    else if (arg == "--baud" && numeric && number >= 0)
        options.paceBaud = static_cast<uint32_t>(number);
    else if (arg == "--reply-delay" && numeric && number >= 0)
        options.replyDelayMs = static_cast<int>(number);
    else if (arg == "--late-delay" && numeric && number >= 0)
        options.lateDelayMs = static_cast<int>(number);
    else if (arg == "--fault" && ParseFaults(value, &options.faults))
        ;
    else if (arg == "--fault-rate" && numeric && number >= 0 && number <= 1) {
        options.faultRate = number;
        line->rateGiven = true;
    } else if (arg == "--seed" && numeric)
        options.seed = static_cast<uint32_t>(number);
    else if (arg == "--tcp" && ParseListenAddress(value, &options))
        ;
    else if (arg == "--drop-after" && numeric && number > 0)
        options.dropAfterSeconds = number;
    else if (arg == "--log")
        options.logPath = value;
    else if (arg == "--pid-file")
        line->pidFile = value;
    else if (arg == "--duration" && numeric && number > 0)
        line->duration = number;
    else
        return false;
    return true;
}

// Reads the command line into `line`. Returns -1 to go on, otherwise the exit
// status (0 after --help, 2 after a bad option).
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
    // Every argument other than --help, -h, --version and --print-ready takes the next argument as
    // its value, even one starting with "--": "--port --slave" reports a bad value for --port.
    // --help and --version end parsing at once with status 0, whatever came before them.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            vantrel::PrintProgramVersion("vantrel-devsim");
            return 0;
        }
        if (arg == "--print-ready") {
            line->printReady = true;
            continue;
        }
        // An option at the very end has no value left to take.
        if (i + 1 >= argc)
            return Usage(("missing value for " + arg).c_str());
        std::string value = argv[++i];
        if (!ApplyOption(arg, value, line))
            return Usage(("bad option or value: " + arg + " " + value).c_str());
    }
    // Applied after the whole loop, so the order of options does not matter: --fault alone makes
    // every reply faulty, while any explicit --fault-rate, 0 included, is kept.
    if (!line->options.faults.empty() && !line->rateGiven)
        line->options.faultRate = 1.0;
    return -1;
}

// Blocks the stop signals and SIGUSR1 (before any thread starts, so every
// thread inherits the mask) and returns them for the main thread to wait on.
sigset_t BlockStopSignals() {
    // SIGHUP also stops the program. Blocking these signals leaves them pending instead of
    // delivered, so sigwait and sigtimedwait in WaitForStop can take them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// Called only after Start succeeded, so the pid file and the READY line both mean the port is
// published and answering; the pid file is written first.
void AnnounceReady(const CommandLine& line, const CDeviceSimulator& simulator) {
    if (!line.pidFile.empty())
        std::ofstream(line.pidFile) << getpid() << "\n";
    if (line.printReady) {
        bool tcp = !line.options.tcpHost.empty();
        std::printf("READY pid=%d link=%s %s=%s\n", static_cast<int>(getpid()),
                    simulator.LinkPath().c_str(), tcp ? "tcp" : "tty",
                    tcp ? simulator.Endpoint().c_str() : simulator.TerminalPath().c_str());
        // When stdout is a pipe it is block-buffered, so without the flush a parent process
        // waiting for the READY line would not see it.
        std::fflush(stdout);
    }
}

// Returns when a stop signal arrives or, with a duration, when it has passed.
// SIGUSR1 meanwhile cuts the simulator's connection.
void WaitForStop(const sigset_t& signals, double duration, CDeviceSimulator& simulator) {
    using Clock = std::chrono::steady_clock;
    // Computed even without a duration but used only when duration is positive.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(duration));
    for (;;) {
        int signal = 0;
        if (duration > 0) {
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
            if (left.count() <= 0)
                return;
            // The remaining nanoseconds split into whole seconds and the rest: 2.5 s left gives
            // {2, 500000000}.
            timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                             static_cast<long>(left.count() % 1000000000)};
            // On timeout sigtimedwait returns -1, which is not SIGUSR1 and so ends the wait below.
            // An interruption instead recomputes the time left from the fixed end.
            signal = sigtimedwait(&signals, nullptr, &timeout);
            if (signal < 0 && errno == EINTR)
                continue;
        } else {
            // Without a duration the wait has no timeout and ends only with a signal.
            sigwait(&signals, &signal);
        }
        // Any signal other than SIGUSR1 ends the wait; SIGUSR1 only cuts the connection and the
        // loop resumes with the same deadline.
        if (signal != SIGUSR1)
            return;
        simulator.DropConnection();
    }
}

} // namespace

// Signals are blocked before the simulator exists, so its thread starts with them blocked. Stop
// runs before the pid file is removed, so a vanished pid file means the link is gone too.
int main(int argc, char** argv) {
    CommandLine line;
    int status = ParseCommandLine(argc, argv, &line);
    if (status >= 0)
        return status;
    sigset_t stopSignals = BlockStopSignals();

    CDeviceSimulator simulator(line.options);
    std::string error;
    // A start failure exits with 1, apart from the 2 of a bad command line.
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "vantrel-devsim: %s\n", error.c_str());
        return 1;
    }
    AnnounceReady(line, simulator);
    WaitForStop(stopSignals, line.duration, simulator);
    simulator.Stop();
    // Removed only here, on a normal stop after a successful start.
    if (!line.pidFile.empty())
        ::unlink(line.pidFile.c_str());
    return 0;
}
