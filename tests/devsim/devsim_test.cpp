// The device simulator, driven through the project's own operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datafolder.h"
#include "devicesimulator.h"
#include "linkfixture.h"
#include "peerprocess.h"
#include "zorcomm.h"
#include "zormodbusrtu.h"

namespace {

using namespace std::chrono_literals;
using vantrel::devsim::CDeviceSimulator;
using vantrel::devsim::Course;
using vantrel::devsim::Fault;
using vantrel::devsim::SimulatorOptions;

// Port number shared by the simulator and every Open_Com call, so the master opens the line that
// this test's simulator serves.
constexpr int kPort = 4;

// Per-test fixture with its own temporary data folder. Since dir is declared before simulator, the
// simulator is destroyed first and can remove its port link while the folder still exists.
class Simulator : public ::testing::Test {
protected:
    // Overrides the caller's port so every test reaches kPort. The simulator is started before the
    // port is opened, so the port has something to connect to.
    void Start(SimulatorOptions options) {
        options.port = kPort;
        simulator = std::make_unique<CDeviceSimulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(&error)) << error;
        ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0));
    }
    // Closes the master's port before stopping the simulator. simulator is still null in tests
    // that never call Start, hence the check.
    void TearDown() override {
        Close_Com(kPort);
        if (simulator)
            simulator->Stop();
    }
    // The zero-filled buffer keeps the text terminated when the reply is shorter than the array.
    // The text is read from the second byte on, past the first byte of the returned info.
    std::string Identity() {
        uint8_t info[256] = {};
        EXPECT_EQ(OnDeviceInfo(kPort, 1, &buffer, info), RTU_OK);
        return reinterpret_cast<char*>(info + 1);
    }
    // Registers 80 to 82 hold the channel count, the high alarm and the low alarm, in that order.
    uint16_t ReadSettings(uint16_t* values) {
        return OnReadMRegister(kPort, 1, 80, 3, &buffer, values);
    }

    linktest::TempDataDir dir;
    std::unique_ptr<CDeviceSimulator> simulator;
    CZorComBuf buffer;
};

// With a flat course, channel i reads 20.0 + 0.5·i °C, kept in tenths: channel 3 is 21.5 °C,
// giving 215 = 200 + 5·3. With no other options the settings are 8 channels, high alarm 300 and
// low alarm 10.
TEST_F(Simulator, AnswersAsTheDevice) {
    SimulatorOptions options;
    options.course = Course::Flat;
    options.baseCelsius = 20.0;
    options.spreadCelsius = 0.5;
    Start(options);
    EXPECT_EQ(Identity(), "VQX7306A");
    uint16_t settings[3] = {};
    ASSERT_EQ(ReadSettings(settings), RTU_OK);
    EXPECT_EQ(settings[0], 8);
    EXPECT_EQ(settings[1], 300);
    EXPECT_EQ(settings[2], 10);
    uint16_t readings[8] = {};
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 8, &buffer, readings), RTU_OK);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(readings[i], 200 + 5 * i);
}

TEST_F(Simulator, SettingsAreWritableAndCoilsFollowForceCommands) {
    Start({});
    // Minus ten is sent as its 16-bit two's complement, 0xFFF6, and must come back unchanged.
    const uint16_t written[3] = {4, 450, static_cast<uint16_t>(-10)};
    ASSERT_EQ(OnWriteMRegister(kPort, 1, 80, 3, &buffer, written), RTU_OK);
    uint16_t settings[3] = {};
    ASSERT_EQ(ReadSettings(settings), RTU_OK);
    EXPECT_EQ(settings[2], 0xFFF6);
    EXPECT_EQ(settings[0], 4);
    const uint16_t value = 77;
    ASSERT_EQ(OnWriteRegister(kPort, 1, 100, &buffer, &value), RTU_OK);
    EXPECT_EQ(simulator->Register(100), 77);
    // Coil 9 is the second coil of a read starting at coil 8, so it lands in bit 1 of the first
    // byte: 0x02.
    ASSERT_EQ(OnSetBitStatus(kPort, 1, 9, &buffer), RTU_OK);
    uint8_t coils[2] = {};
    ASSERT_EQ(OnReadBitStatus(kPort, 1, 8, 16, &buffer, coils), RTU_OK);
    EXPECT_EQ(coils[0], 0x02);
    ASSERT_EQ(OnClrBitStatus(kPort, 1, 9, &buffer), RTU_OK);
    EXPECT_FALSE(simulator->Coil(9));
}

// Sends a raw request and gathers what comes back within `wait`.
linktest::Bytes Exchange(const linktest::Bytes& request, std::chrono::milliseconds wait) {
    EXPECT_TRUE(WriteCommBlock(reinterpret_cast<const char*>(request.data()),
                               static_cast<int32_t>(request.size()), kPort));
    linktest::Bytes got;
    // The loop always runs the full wait, so replies that arrive late or in pieces are gathered
    // too. An empty result means nothing came within the window.
    auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        WaitCommInput(kPort, 20'000);
        char block[64];
        int32_t n = ReadCommBlock(block, sizeof block, kPort);
        // A negative count from ReadCommBlock adds nothing.
        got.insert(got.end(), block, block + std::max(n, 0));
    }
    return got;
}

// Each request names a function the simulator does not serve. The expected answer echoes the
// address, sets the high bit of the function code (0x08 becomes 0x88) and carries exception code
// 1.
TEST_F(Simulator, UnservedFunctionsGetExceptionOne) {
    using linktest::WithCrc;
    Start({});
    const linktest::Bytes requests[] = {
        WithCrc({0x01, 0x08, 0x00, 0x00, 0x12, 0x34}),             // diagnostics
        WithCrc({0x01, 0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}), // mask write
        WithCrc({0x01, 0x17, 0x00, 0x03, 0x00, 0x01, 0x00, 0x0E, 0x00, 0x01, 0x02, 0x00, 0xFF}),
        WithCrc({0x01, 0x2B, 0x0E, 0x01, 0x00}), // device id
        WithCrc({0x01, 0x41, 0x01, 0x02, 0x03}), // no known layout
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(static_cast<int>(request[1]));
        EXPECT_EQ(Exchange(request, 300ms),
                  WithCrc({0x01, static_cast<uint8_t>(request[1] | 0x80), 0x01}));
    }
    // The device still answers its own functions afterwards.
    EXPECT_EQ(Identity(), "VQX7306A");
}

// Address 0 is broadcast. Function 0x06 writes 0x0190 = 400 to register 0x51 = 81, and function
// 0x10 writes one register, 7, at 0x64 = 100. Even the broadcast read with function 0x03 must go
// unanswered.
TEST_F(Simulator, BroadcastWritesAreAppliedWithoutReply) {
    using linktest::WithCrc;
    Start({});
    EXPECT_TRUE(Exchange(WithCrc({0x00, 0x06, 0x00, 0x51, 0x01, 0x90}), 300ms).empty());
    EXPECT_TRUE(
        Exchange(WithCrc({0x00, 0x10, 0x00, 0x64, 0x00, 0x01, 0x02, 0x00, 0x07}), 300ms).empty());
    EXPECT_TRUE(Exchange(WithCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x01}), 300ms).empty());
    EXPECT_EQ(simulator->Register(81), 400);
    EXPECT_EQ(simulator->Register(100), 7);
}

// Three reads are recorded: the settings read and the two 80-register reads. So served[2] is the
// second read.
TEST_F(Simulator, ReportsUpTo120Channels) {
    SimulatorOptions options;
    options.channels = 120;
    options.course = Course::Counter;
    options.recordReads = true;
    Start(options);
    uint16_t settings[3] = {};
    ASSERT_EQ(ReadSettings(settings), RTU_OK);
    EXPECT_EQ(settings[0], 120);
    uint16_t first[80] = {}, second[80] = {};
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 80, &buffer, first), RTU_OK);
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 80, &buffer, second), RTU_OK);
    EXPECT_EQ(second[5], first[5] + 1); // the counter course moves with every read
    auto served = simulator->ServedReads();
    ASSERT_EQ(served.size(), 3u);
    EXPECT_EQ(served[2].values, std::vector<uint16_t>(second, second + 80));
}

// A fault to inject and the result code OnReadRegister must then return.
struct FaultCase {
    Fault fault;
    uint16_t result;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << vantrel::devsim::FaultName(c.fault);
}

class SimulatorFaults : public Simulator, public ::testing::WithParamInterface<FaultCase> {};

// Under NoReply, Exception and Late the read times out; under BadCrc it sees a CRC error. Under
// LeadingGarbage and OtherSlaveFirst the read still succeeds.
const FaultCase kFaultCases[] = {
    {Fault::NoReply, RTU_TIMEOUT},   {Fault::BadCrc, RTU_CRC_ERROR},
    {Fault::Exception, RTU_TIMEOUT}, {Fault::LeadingGarbage, RTU_OK},
    {Fault::Late, RTU_TIMEOUT},      {Fault::OtherSlaveFirst, RTU_OK},
};

// Test names are built from FaultName with hyphens removed, since gtest parameter names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, SimulatorFaults, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) {
                             std::string name = vantrel::devsim::FaultName(info.param.fault);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Options under which a reading of register 0 is 32 (0x0020): no byte of it
// equals the slave address.
SimulatorOptions ReadingOf32() {
    // 3.2 °C is 32 tenths, 0x0020. Neither byte 0x00 nor 0x20 is slave address 1, so a reply
    // cannot be mistaken for the start of another frame. The 600 ms delay of a late reply is
    // shorter than the 700 ms sleep after it.
    SimulatorOptions options;
    options.course = Course::Flat;
    options.baseCelsius = 3.2;
    options.lateDelayMs = 600;
    return options;
}

// The fault spoils one read of register 0, and the next read is sound.
void ExpectOneReplyAffected(CDeviceSimulator& simulator, CZorComBuf& buffer, const FaultCase& c) {
    SCOPED_TRACE(vantrel::devsim::FaultName(c.fault));
    simulator.QueueFaults({c.fault});
    // The sentinel shows that a failed read leaves the output untouched.
    uint16_t value = 0xEEEE;
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), c.result);
    EXPECT_EQ(value, c.result == RTU_OK ? 32 : 0xEEEE);
    // Sleeping past lateDelayMs makes sure the late reply is already waiting when the next read
    // starts, so that read must get past it and still return 32.
    if (c.fault == Fault::Late)
        std::this_thread::sleep_for(700ms); // the late reply now waits in the port
    value = 0;
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    EXPECT_EQ(value, 32);
}

TEST_P(SimulatorFaults, AffectsOneReplyOnly) {
    Start(ReadingOf32());
    ExpectOneReplyAffected(*simulator, buffer, GetParam());
}

TEST_F(Simulator, AnotherIdentityIsOffered) {
    Start({});
    simulator->QueueFaults({Fault::WrongIdentity});
    EXPECT_NE(Identity(), "VQX7306A");
    simulator->SetIdentity("vqx7306a");
    EXPECT_EQ(Identity(), "vqx7306a");
}

// 200 reads at a rate of 0.25 expect about 50 failures. The bounds 25 and 75 allow for chance, and
// the fixed seed keeps the outcome the same from run to run.
TEST_F(Simulator, FaultRateSpoilsAboutThatShareOfReplies) {
    SimulatorOptions options;
    options.faults = {Fault::BadCrc};
    options.faultRate = 0.25;
    options.seed = 7;
    Start(options);
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        uint16_t value;
        failed += OnReadRegister(kPort, 1, 81, &buffer, &value) != RTU_OK;
    }
    EXPECT_GT(failed, 25);
    EXPECT_LT(failed, 75);
}

TEST_F(Simulator, PacesRepliesAtTheLineRate) {
    SimulatorOptions options;
    options.paceBaud = 9600;
    Start(options);
    uint16_t readings[80];
    // Register 80 holds the channel count. Raising it to 80 makes all 80 registers read below
    // channel readings.
    ASSERT_EQ(OnWriteMRegister(kPort, 1, 80, 1, &buffer, std::array<uint16_t, 1>{80}.data()),
              RTU_OK);
    // The reply is address, function and byte count (3 bytes), plus 160 data bytes and a 2-byte
    // CRC, 165 in all. At ten bits per byte that is 1650 / 9600 s, about 172 ms.
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(OnReadMRegister(kPort, 1, 0, 80, &buffer, readings), RTU_OK);
    // 165 bytes at 9600 baud take about 172 ms on the line.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

// symlink_status is used after Stop, so a dangling link would still count as present.
TEST_F(Simulator, StopRemovesTheLink) {
    Start({});
    std::string link = simulator->LinkPath();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    simulator->Stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

SimulatorOptions OverTcp(SimulatorOptions options = {}) {
    options.tcpHost = "127.0.0.1";
    return options;
}

// Over TCP the port file is a regular file, not a symlink. Every fault case runs on a single
// connection, and a connection count of one shows that no fault forced a reconnect.
TEST_F(Simulator, ServesTheDeviceAndItsFaultsOverTcp) {
    Start(OverTcp(ReadingOf32()));
    EXPECT_TRUE(std::filesystem::is_regular_file(simulator->LinkPath()));
    EXPECT_EQ(simulator->Endpoint(), "tcp://127.0.0.1:" + std::to_string(simulator->TcpPort()));
    EXPECT_EQ(Identity(), "VQX7306A");
    for (const FaultCase& c : kFaultCases)
        ExpectOneReplyAffected(*simulator, buffer, c);
    EXPECT_EQ(simulator->ConnectionCount(), 1u);
    simulator->Stop();
    EXPECT_FALSE(std::filesystem::exists(simulator->LinkPath()));
}

// A port file written by someone else makes Start fail with "in use" and must keep its content.
TEST_F(Simulator, KeepsTheUsersPortFileAndReplacesOnlyItsOwn) {
    vantrel::PortsFolder();
    const std::string path = vantrel::PortLinkPath(kPort);
    std::ofstream(path) << "tcp://127.0.0.1:4001\n";
    SimulatorOptions options = OverTcp();
    options.port = kPort;
    CDeviceSimulator refused(options);
    std::string error;
    EXPECT_FALSE(refused.Start(&error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    std::ifstream kept(path);
    std::string line;
    EXPECT_TRUE(std::getline(kept, line) && line == "tcp://127.0.0.1:4001");
    ::unlink(path.c_str());
    // One left by a simulator that ended without removing it is replaced.
    CDeviceSimulator first(options), second(options);
    ASSERT_TRUE(first.Start(&error)) << error;
    ::link(path.c_str(), (path + ".left").c_str());
    // The hard link keeps the file alive through Stop, and the rename puts it back, as if the
    // first simulator had ended without removing it. The second simulator must replace it.
    first.Stop();
    ::rename((path + ".left").c_str(), path.c_str());
    EXPECT_TRUE(second.Start(&error)) << error;
}

// DropConnection cuts the TCP link. The failures persist across reads until the port is closed and
// opened again, which makes a second connection.
TEST_F(Simulator, ACutConnectionFailsTheLineUntilThePortIsOpenedAgain) {
    Start(OverTcp(ReadingOf32()));
    uint16_t value = 0;
    ASSERT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    simulator->DropConnection();
    // The read that meets the cut fails; the line then stays failed.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_SEND_FAILED);
    Close_Com(kPort);
    ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0));
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    EXPECT_EQ(value, 32);
    EXPECT_EQ(simulator->ConnectionCount(), 2u);
}

// The first client stays connected. A second client's connect succeeds, but recv returning 0 shows
// the simulator closed it at once. After 700 ms, past the 0.5 s limit, the first connection is cut
// too.
TEST_F(Simulator, ServesOneClientAtATimeAndCutsAfterTheSetTime) {
    SimulatorOptions options = OverTcp(ReadingOf32());
    options.dropAfterSeconds = 0.5;
    Start(options);
    uint16_t value = 0;
    ASSERT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    // A second client is turned away while the first is served.
    int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(simulator->TcpPort()));
    ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char byte;
    EXPECT_EQ(::recv(other, &byte, 1, 0), 0);
    ::close(other);
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    std::this_thread::sleep_for(700ms);
    EXPECT_NE(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
    Close_Com(kPort);
    ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0));
    EXPECT_EQ(OnReadRegister(kPort, 1, 0, &buffer, &value), RTU_OK);
}

// vantrel-devsim as a child process, with its ready line; stopped if the test
// ends before it has been.
class SimulatorChild {
public:
    // The program path goes first and --print-ready last. The ready line is awaited for up to 30 s
    // and is empty if none arrives.
    explicit SimulatorChild(std::vector<std::string> args) {
        args.insert(args.begin(), VANTREL_DEVSIM_PROGRAM);
        args.push_back("--print-ready");
        EXPECT_TRUE(m_process.Start(args));
        m_ready = m_process.ReadLine(30s).value_or("");
    }
    pid_t Pid() const { return m_process.Pid(); }
    const std::string& ReadyLine() const { return m_ready; }
    void Signal(int signal) { m_process.Signal(signal); }
    // Stops it with SIGTERM; true when it exited normally.
    bool Terminate() { return m_process.Stop(); }

private:
    linktest::PeerProcess m_process;
    std::string m_ready;
};

// The program: started as a child, ready line, answers, stops on SIGTERM.
TEST(SimulatorProgram, RunsUntilTerminatedAndCleansUp) {
    linktest::TempDataDir dir;
    SimulatorChild child({"--port", "6", "--channels", "12"});
    std::string link = vantrel::PortLinkPath(6);
    // rfind at position 0 checks only that the ready line starts with the pid and link text.
    EXPECT_EQ(
        child.ReadyLine().rfind("READY pid=" + std::to_string(child.Pid()) + " link=" + link, 0),
        0u)
        << child.ReadyLine();
    ASSERT_TRUE(Open_Com(6, 9600, 8, 0, 0));
    CZorComBuf buffer;
    uint16_t settings[3];
    EXPECT_EQ(OnReadMRegister(6, 1, 80, 3, &buffer, settings), RTU_OK);
    EXPECT_EQ(settings[0], 12);
    Close_Com(6);
    EXPECT_TRUE(child.Terminate());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(SimulatorProgram, ServesTcpAndCutsTheConnectionOnSigusr1) {
    linktest::TempDataDir dir;
    // Port 0 leaves the choice of TCP port to the system, so the ready line is checked only for
    // the host part of the endpoint.
    SimulatorChild child({"--port", "6", "--tcp", "127.0.0.1:0", "--drop-after", "600"});
    EXPECT_NE(child.ReadyLine().find(" tcp=tcp://127.0.0.1:"), std::string::npos)
        << child.ReadyLine();
    ASSERT_TRUE(Open_Com(6, 9600, 8, 0, 0));
    CZorComBuf buffer;
    uint16_t value = 0;
    EXPECT_EQ(OnReadRegister(6, 1, 80, &buffer, &value), RTU_OK);
    child.Signal(SIGUSR1);
    // The cut reaches the line within a few failed reads.
    int failed = 0;
    // Up to 50 reads, 20 ms apart, stop at the first failure. failed is therefore 1 once the
    // SIGUSR1 cut has reached the line.
    for (int i = 0; i < 50 && failed == 0; ++i) {
        failed = OnReadRegister(6, 1, 80, &buffer, &value) != RTU_OK;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(failed, 1);
    Close_Com(6);
    ASSERT_TRUE(Open_Com(6, 9600, 8, 0, 0));
    EXPECT_EQ(OnReadRegister(6, 1, 80, &buffer, &value), RTU_OK);
    Close_Com(6);
    EXPECT_TRUE(child.Terminate());
    // Over TCP the port file is a regular file, so a plain exists check is enough here.
    EXPECT_FALSE(std::filesystem::exists(vantrel::PortLinkPath(6)));
}

} // namespace
