// Round trip and CPU of an 80-register read against the device simulator:
// ZorModbusRTU's OnReadMRegister side by side with libmodbus's
// modbus_read_registers over a pseudo-terminal, and both over loopback TCP to
// the simulator serving as a device server: ours through a tcp:// port file,
// libmodbus (which has no RTU over TCP) through its RTU master on a socat
// bridge from a pseudo-terminal to the TCP port. Alternating rounds, one run.
//
//   link_bench [--transactions N] [--baud RATE]   (defaults 2000, no pacing)
// Targets: our median round trip at most libmodbus's; our CPU per transaction
// at most twice libmodbus's (each on the pseudo-terminal).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <modbus/modbus.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devicesimulator.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

namespace {

constexpr int kPort = 1;    // the simulator on a pseudo-terminal
constexpr int kTcpPort = 2; // the simulator as a device server, as our port file
constexpr int kRegisters = 80;
constexpr int kRounds = 4;

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    std::vector<double> roundTripsUs;
    double cpuSeconds = 0;
    int failures = 0;

    double Median() {
        std::sort(roundTripsUs.begin(), roundTripsUs.end());
        return roundTripsUs.empty() ? 0 : roundTripsUs[roundTripsUs.size() / 2];
    }
    double Percentile(double p) {
        std::sort(roundTripsUs.begin(), roundTripsUs.end());
        return roundTripsUs.empty()
                   ? 0
                   : roundTripsUs[static_cast<size_t>(p * (roundTripsUs.size() - 1))];
    }
    double CpuPerTransactionUs() const {
        return 1e6 * cpuSeconds / std::max<size_t>(1, roundTripsUs.size());
    }
};

// Times `transactions` calls of `read` (true on success) and adds them to `figures`.
void Measure(int transactions, const std::function<bool()>& read, Figures& figures) {
    double cpuBefore = ThreadCpuSeconds();
    for (int i = 0; i < transactions; ++i) {
        auto start = std::chrono::steady_clock::now();
        bool ok = read();
        auto us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
        figures.roundTripsUs.push_back(us.count());
        figures.failures += !ok;
    }
    figures.cpuSeconds += ThreadCpuSeconds() - cpuBefore;
}

void Report(const char* name, Figures& f) {
    std::printf("%-28s median %8.1f us  p90 %8.1f us  CPU %7.1f us/transaction  failures %d\n",
                name, f.Median(), f.Percentile(0.9), f.CpuPerTransactionUs(), f.failures);
}

// A socat bridge from a pseudo-terminal at `link` to a TCP endpoint, for
// libmodbus's RTU master.
class SocatBridge {
public:
    SocatBridge(const std::string& link, const std::string& hostPort) {
        m_pid = fork();
        if (m_pid == 0) {
            std::string pty = "PTY,link=" + link + ",rawer";
            std::string tcp = "TCP:" + hostPort + ",nodelay";
            execlp("socat", "socat", pty.c_str(), tcp.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100 && !std::filesystem::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_ready = std::filesystem::exists(link);
    }
    ~SocatBridge() {
        if (m_pid > 0 && kill(m_pid, SIGTERM) == 0)
            waitpid(m_pid, nullptr, 0);
    }
    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// One way of reading the 80 registers: open, read (true on success), close.
struct Contender {
    const char* name;
    std::function<bool()> open;
    std::function<bool()> read;
    std::function<void()> close;
    Figures figures;
};

std::unique_ptr<vantrel::devsim::CDeviceSimulator> StartSimulator(int port, uint32_t baud,
                                                                  bool tcp) {
    vantrel::devsim::SimulatorOptions options;
    options.port = port;
    options.channels = kRegisters;
    options.paceBaud = baud;
    if (tcp)
        options.tcpHost = "127.0.0.1";
    auto simulator = std::make_unique<vantrel::devsim::CDeviceSimulator>(options);
    std::string error;
    if (!simulator->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    return simulator;
}

// Our library on COM<port>, whatever the port file names.
Contender Ours(const char* name, int port, uint16_t* values) {
    static CZorComBuf buffer;
    return Contender{name, [port] { return Open_Com(static_cast<uint8_t>(port), 9600, 8, 0, 0); },
                     [port, values] {
                         return OnReadMRegister(port, 1, 0, kRegisters, &buffer, values) == RTU_OK;
                     },
                     [port] { Close_Com(static_cast<uint8_t>(port)); }, Figures{}};
}

// libmodbus's RTU master on the terminal at `path`.
Contender Theirs(const char* name, std::string path, uint16_t* values) {
    auto ctx = std::make_shared<modbus_t*>(nullptr);
    return Contender{
        name,
        [ctx, path] {
            *ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
            if (!*ctx || modbus_set_slave(*ctx, 1) != 0 || modbus_connect(*ctx) != 0) {
                std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
                return false;
            }
            return true;
        },
        [ctx, values] { return modbus_read_registers(*ctx, 0, kRegisters, values) == kRegisters; },
        [ctx] {
            modbus_close(*ctx);
            modbus_free(*ctx);
        },
        Figures{}};
}

} // namespace

int main(int argc, char** argv) {
    int transactions = 2000;
    uint32_t baud = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--transactions"))
            transactions = std::max(kRounds, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--baud"))
            baud = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    }

    std::string dir =
        (std::filesystem::temp_directory_path() / "vantrel-link-bench-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return 1;
    setenv("VANTREL_DATA_DIR", dir.c_str(), 1);
    // One simulator per contender that holds a connection: a device server
    // serves one client at a time.
    auto terminal = StartSimulator(kPort, baud, false);
    auto server = StartSimulator(kTcpPort, baud, true);
    auto bridged = StartSimulator(kTcpPort + 1, baud, true);
    if (!terminal || !server || !bridged)
        return 1;
    SocatBridge bridge(dir + "/socat-pty", "127.0.0.1:" + std::to_string(bridged->TcpPort()));

    uint16_t values[kRegisters];
    std::vector<Contender> contenders;
    contenders.push_back(Ours("ZorModbusRTU, pty", kPort, values));
    contenders.push_back(Theirs("libmodbus RTU, pty", terminal->LinkPath(), values));
    contenders.push_back(Ours("ZorModbusRTU, TCP", kTcpPort, values));
    if (bridge.Ready())
        contenders.push_back(Theirs("libmodbus RTU, socat-TCP", dir + "/socat-pty", values));
    else
        std::fprintf(stderr,
                     "socat is missing: no libmodbus over TCP (scripts/setup installs it)\n");

    const int perRound = transactions / kRounds;
    for (int round = 0; round < kRounds; ++round) {
        for (Contender& c : contenders) {
            if (!c.open())
                return 1;
            Measure(perRound, c.read, c.figures);
            c.close();
        }
    }
    terminal->Stop();
    server->Stop();
    bridged->Stop();
    std::filesystem::remove_all(dir);

    std::printf("80-register read, %d transactions each, simulator %s\n", perRound * kRounds,
                baud ? ("paced at " + std::to_string(baud) + " baud").c_str() : "unpaced");
    int failures = 0;
    for (Contender& c : contenders) {
        Report(c.name, c.figures);
        failures += c.figures.failures;
    }
    Figures& ours = contenders[0].figures;
    Figures& theirs = contenders[1].figures;
    bool rttOk = ours.Median() <= theirs.Median();
    bool cpuOk = ours.CpuPerTransactionUs() <= 2 * theirs.CpuPerTransactionUs();
    std::printf("median round trip ours/libmodbus %.2f (target <= 1): %s\n",
                ours.Median() / theirs.Median(), rttOk ? "met" : "NOT met");
    std::printf("CPU per transaction ours/libmodbus %.2f (target <= 2): %s\n",
                ours.CpuPerTransactionUs() / theirs.CpuPerTransactionUs(),
                cpuOk ? "met" : "NOT met");
    return failures ? 1 : 0;
}
