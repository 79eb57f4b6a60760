// ZorComm on a port whose file names a serial device server: the test plays
// the server on a loopback socket and checks that every port function answers
// as it does for a tty.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "datafolder.h"
#include "linkfixture.h"
#include "porttarget.h"
#include "zorcomm.h"

namespace {

using linktest::Bytes;
using namespace std::chrono_literals;

// A listening loopback socket on a free port (test side only: the library
// itself never listens).
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 4) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_fd, backlog), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_fd); }
    int Port() const { return m_port; }
    // The next connection, or -1 when none comes within the time.
    int Accept(std::chrono::milliseconds timeout = 5000ms) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(timeout.count())) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

void WritePortFile(int port, const std::string& text) {
    vantrel::PortsFolder();
    std::ofstream(vantrel::PortLinkPath(port)) << text;
}

Bytes ReceiveFrom(int fd, std::chrono::milliseconds timeout = 2000ms) {
    Bytes bytes;
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, bytes.empty() ? static_cast<int>(timeout.count()) : 50) == 1) {
        uint8_t block[256];
        ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), block, block + n);
    }
    return bytes;
}

bool PeerClosed(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    char byte;
    return ::poll(&pfd, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
}

void SendTo(int fd, const Bytes& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// The library's socket: the descriptor of this process whose peer is `peer`.
int LibrarySocketFor(int peer) {
    sockaddr_in peerLocal{};
    socklen_t length = sizeof peerLocal;
    ::getpeername(peer, reinterpret_cast<sockaddr*>(&peerLocal), &length);
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in local{};
        length = sizeof local;
        if (fd != peer && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            local.sin_family == AF_INET && local.sin_port == peerLocal.sin_port)
            return fd;
    }
    return -1;
}

int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

class TcpPort : public ::testing::Test {
protected:
    void SetUp() override {
        linktest::CaptureComMessages();
        WritePortFile(kPort, "tcp://127.0.0.1:" + std::to_string(server.Port()) + "\n");
    }
    void TearDown() override {
        Close_Com(kPort);
        if (peer >= 0)
            ::close(peer);
        SetComMessageHandler(nullptr);
    }
    // Opens the port and takes the server's side of the connection.
    void Open() {
        ASSERT_TRUE(Open_Com(kPort, 9600, 8, 0, 0));
        peer = server.Accept();
        ASSERT_GE(peer, 0);
    }
    void DropPeer() {
        ::close(peer);
        peer = -1;
    }

    static constexpr int kPort = 3;
    linktest::TempDataDir dir;
    LoopbackListener server;
    int peer = -1;
};

TEST(TcpEndpointLine, OnlyAWellFormedFirstLineIsAnEndpoint) {
    struct Case {
        const char* line;
        const char* host; // nullptr: not an endpoint
        const char* service;
    };
    for (const Case& c : {
             Case{"tcp://10.0.0.5:4001", "10.0.0.5", "4001"},
             Case{"tcp://10.0.0.5:4001 \r", "10.0.0.5", "4001"},
             Case{"tcp://server-7.plant:502", "server-7.plant", "502"},
             Case{"tcp://[fe80::1]:4001", "fe80::1", "4001"},
             Case{"tcp://[::1]:65535", "::1", "65535"},
             Case{"tcp://10.0.0.5", nullptr, nullptr},
             Case{"tcp://10.0.0.5:", nullptr, nullptr},
             Case{"tcp://10.0.0.5:0", nullptr, nullptr},
             Case{"tcp://10.0.0.5:65536", nullptr, nullptr},
             Case{"tcp://10.0.0.5:40x1", nullptr, nullptr},
             Case{"tcp://:4001", nullptr, nullptr},
             Case{"tcp://fe80::1:4001", nullptr, nullptr},
             Case{"tcp://a b:4001", nullptr, nullptr},
             Case{"udp://10.0.0.5:4001", nullptr, nullptr},
             Case{" tcp://10.0.0.5:4001", nullptr, nullptr},
             Case{"", nullptr, nullptr},
         }) {
        SCOPED_TRACE(c.line);
        auto endpoint = vantrel::ParseTcpEndpoint(c.line);
        ASSERT_EQ(endpoint.has_value(), c.host != nullptr);
        if (endpoint) {
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->service, c.service);
        }
    }
    EXPECT_EQ(vantrel::ParseTcpEndpoint("tcp://[::1]:502")->Url(), "tcp://[::1]:502");
}

TEST_F(TcpPort, PortsResolveToWhatTheirEntryNames) {
    linktest::ScriptedLine tty(4);
    WritePortFile(5, "garbage\n");
    EXPECT_EQ(vantrel::ResolvePort(kPort).kind, vantrel::PortTarget::Kind::Tcp);
    EXPECT_EQ(vantrel::ResolvePort(kPort).Describe(),
              "tcp://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(vantrel::ResolvePort(4).kind, vantrel::PortTarget::Kind::Device);
    EXPECT_EQ(vantrel::ResolvePort(5).kind, vantrel::PortTarget::Kind::BadEndpoint);
    EXPECT_EQ(vantrel::ResolvePort(6).Describe(), "/dev/ttyS5");
    // A link to a tty still opens the tty, beside the device server.
    EXPECT_TRUE(Open_Com(4, 9600, 8, 0, 0));
    Close_Com(4);
    EXPECT_FALSE(Open_Com(5, 9600, 8, 0, 0));
    EXPECT_EQ(linktest::TakeComMessages(), std::vector<std::string>{"打开串口失败！"});
}

TEST_F(TcpPort, TheConnectionIsNonBlockingUndelayedAndKeptAlive) {
    Open();
    int fd = LibrarySocketFor(peer);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_LE(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
}

TEST_F(TcpPort, BytesTravelBothWaysAndReadsTakeWhatIsQueued) {
    Open();
    char buffer[256];
    EXPECT_EQ(ReadCommBlock(buffer, sizeof buffer, kPort), 0); // nothing yet: 0 at once
    const char request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, (char)0x84, 0x0A};
    EXPECT_TRUE(WriteCommBlock(request, 8, kPort));
    EXPECT_EQ(ReceiveFrom(peer), Bytes(request, request + 8));
    SendTo(peer, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(WaitCommInput(kPort, 2'000'000), 1);
    // All ten may not have arrived at the first wake-up; collect them.
    Bytes got;
    int first = ReadCommBlock(buffer, 4, kPort);
    EXPECT_LE(first, 4);
    got.insert(got.end(), buffer, buffer + first);
    while (got.size() < 10 && WaitCommInput(kPort, 2'000'000) == 1) {
        int n = ReadCommBlock(buffer, 256, kPort);
        got.insert(got.end(), buffer, buffer + n);
    }
    EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(TcpPort, LineSettingsAreCheckedAndOtherwiseIgnored) {
    ASSERT_TRUE(Open_Com(kPort, 256000, 7, 3, 1));
    peer = server.Accept();
    EXPECT_TRUE(Change_Baudrate(kPort, 14400));
    EXPECT_TRUE(Change_Config(kPort, 19200, 5, 4, 2));
    const char byte = 0x55;
    EXPECT_TRUE(WriteCommBlock(&byte, 1, kPort));
    EXPECT_EQ(ReceiveFrom(peer), Bytes{0x55});
    // What a tty refuses is refused here too, and closes the port.
    EXPECT_FALSE(Change_Config(kPort, 19200, 9, 0, 0));
    EXPECT_TRUE(PeerClosed(peer));
    EXPECT_FALSE(WriteCommBlock(&byte, 1, kPort));
    EXPECT_TRUE(linktest::TakeComMessages().empty());
    EXPECT_FALSE(Open_Com(kPort, 9600, 8, 5, 0));
    EXPECT_EQ(linktest::TakeComMessages(), std::vector<std::string>{"SetCommState失败！"});
}

TEST_F(TcpPort, CloseDiscardsWhatArrivedAndOpenConnectsAgain) {
    Open();
    SendTo(peer, {1, 2, 3});
    ASSERT_EQ(WaitCommInput(kPort, 2'000'000), 1);
    EXPECT_TRUE(Close_Com(kPort));
    EXPECT_TRUE(PeerClosed(peer));
    DropPeer();
    Open();
    char buffer[8];
    EXPECT_EQ(ReadCommBlock(buffer, 8, kPort), 0);
    EXPECT_EQ(WaitCommInput(kPort, 100'000), 0);
}

TEST_F(TcpPort, APeerThatLeavesIsAFailedLineUntilTheNextOpen) {
    Open();
    DropPeer();
    double before = linktest::ThreadCpuSeconds();
    // The end of the stream wakes the wait, which then sleeps out its time.
    EXPECT_EQ(WaitCommInput(kPort, 200'000), 0);
    EXPECT_EQ(WaitCommInput(kPort, 200'000), 0);
    EXPECT_LT(linktest::ThreadCpuSeconds() - before, 0.1);
    char buffer[8];
    EXPECT_EQ(ReadCommBlock(buffer, 8, kPort), 0);
    const char request[] = {0x01, 0x11, (char)0xC0, 0x2C};
    EXPECT_FALSE(WriteCommBlock(request, 4, kPort)); // as on an unplugged adapter
    EXPECT_FALSE(WriteCommBlock(request, 4, kPort));
    // The program's reopen: close, open, and the line works again.
    Close_Com(kPort);
    Open();
    EXPECT_TRUE(WriteCommBlock(request, 4, kPort));
    EXPECT_EQ(ReceiveFrom(peer), Bytes(request, request + 4));
    EXPECT_TRUE(linktest::TakeComMessages().empty());
}

TEST_F(TcpPort, APeerThatLeavesIsNoticedByTheFirstWrite) {
    Open();
    DropPeer();
    // Give the peer's end of stream time to arrive, without reading it.
    std::this_thread::sleep_for(200ms);
    const char byte = 0x01;
    EXPECT_FALSE(WriteCommBlock(&byte, 1, kPort));
}

TEST_F(TcpPort, AnOpenPortIsExclusive) {
    Open();
    int other = ::open(vantrel::PortLinkPath(kPort).c_str(), O_RDONLY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    Close_Com(kPort);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // Now held by someone else: the library's open fails with its message,
    // without connecting.
    EXPECT_FALSE(Open_Com(kPort, 9600, 8, 0, 0));
    EXPECT_EQ(linktest::TakeComMessages(), std::vector<std::string>{"打开串口失败！"});
    EXPECT_EQ(server.Accept(100ms), -1);
    ::close(other);
}

TEST_F(TcpPort, AClosedEndpointShowsTheOpenFailure) {
    int unused = LoopbackListener().Port(); // bound and closed again: nobody listens
    WritePortFile(kPort, "tcp://127.0.0.1:" + std::to_string(unused) + "\n");
    EXPECT_FALSE(Open_Com(kPort, 9600, 8, 0, 0));
    EXPECT_EQ(linktest::TakeComMessages(), std::vector<std::string>{"打开串口失败！"});
    EXPECT_TRUE(Close_Com(kPort));
}

// A server whose accept queue is full drops the connection request, as a host
// that does not answer does: the open gives up after its time-out.
TEST_F(TcpPort, AnEndpointThatDoesNotAnswerFailsWithinTheConnectTimeOut) {
    LoopbackListener full(0);
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(full.Port()));
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WritePortFile(kPort, "tcp://127.0.0.1:" + std::to_string(full.Port()) + "\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Open_Com(kPort, 9600, 8, 0, 0));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(linktest::TakeComMessages(), std::vector<std::string>{"打开串口失败！"});
    EXPECT_GE(took, 2s);  // it did wait: the request was not refused outright
    EXPECT_LT(took, 30s); // bounded (generous for a loaded machine)
    ::close(filler);
}

} // namespace
