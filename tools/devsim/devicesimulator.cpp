/*
 * Simulates a Modbus RTU slave for tests, serving it either on a pseudo-terminal or on a
 * single-client TCP listener, and publishes it under a COM port link or port file. Start opens the
 * endpoint, publishes it and runs a background thread; Stop wakes that thread through an eventfd,
 * joins it and removes only entries that still name this simulator. On the thread, Run polls for
 * bytes, ParseRequests cuts them into CRC-checked frames, and Answer builds each reply through
 * Reply and may corrupt it with a queued or random fault. Replies wait in m_pending until their
 * due time, and SendDue writes them out. Registers, coils, options and the random generator are
 * shared with callers on other threads under m_mutex.
 */
#include "devicesimulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "datafolder.h"
#include "porttarget.h"

namespace vantrel::devsim {
namespace {

// The register table has 256 words and the coil table 64 bits; addresses outside them get
// exception code 2.
constexpr int kRegisterCount = 256;
constexpr int kCoilCount = 64;
constexpr uint8_t kBroadcast = 0;
// Registers 80 to 82 hold the channel count and the two alarm settings; readings fill the
// addresses below the channel count.
constexpr int kChannelCountRegister = 80;
constexpr int kAlarmHighRegister = 81;
constexpr int kAlarmLowRegister = 82;
constexpr int kMaxChannels = 120;
// Upper limits on the register count for function 0x03 reads (125) and 0x10 writes (123); a larger
// count gets exception code 3.
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;
// At 50 ms, a partial request with no new byte for this long is discarded by Run, and
// PollTimeoutMs wakes the loop for that.
constexpr int64_t kFrameGapUs = 50000; // silence that ends a partial request

struct FaultNameEntry {
    Fault fault;
    const char* name;
};
constexpr FaultNameEntry kFaultNames[] = {
    {Fault::NoReply, "no-reply"},       {Fault::BadCrc, "bad-crc"},
    {Fault::Exception, "exception"},    {Fault::OtherSlaveFirst, "other-slave"},
    {Fault::LeadingGarbage, "garbage"}, {Fault::Late, "late"},
    {Fault::WrongIdentity, "identity"},
};

// This is the CRC-16 that ends every Modbus RTU frame: start value 0xFFFF, reflected polynomial
// 0xA001, eight shifts per byte.
uint16_t Crc(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// The CRC is appended low byte first, as the frame format requires.
void AppendCrc(std::vector<uint8_t>& frame) {
    uint16_t crc = Crc(frame.data(), frame.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
}

// Frames shorter than four bytes (address, function, CRC) never match.
bool CrcMatches(const uint8_t* frame, size_t length) {
    if (length < 4)
        return false;
    uint16_t crc = Crc(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

// Words in a frame are big-endian: bytes 0x01 0x2C give 300.
uint16_t WordAt(const std::vector<uint8_t>& frame, size_t index) {
    return static_cast<uint16_t>(frame[index] << 8 | frame[index + 1]);
}

void PutWord(std::vector<uint8_t>& frame, uint16_t value) {
    frame.push_back(value >> 8);
    frame.push_back(value & 0xFF);
}

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Raw mode passes bytes through without echo or line editing. VMIN and VTIME of 0 make a read
// return at once with whatever is queued.
bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The second line of the port files the simulator writes (only the first line
// of a port file counts), so that it never replaces or removes one of the user's.
constexpr const char* kPortFileMark = "# written by vantrel-devsim, removed when it stops";

// The first line of a port file the simulator wrote, or "" for any other file.
std::string OurPortFileEndpoint(const std::string& path) {
    // When the file is missing or has fewer than two lines, mark stays empty, so the result is "".
    std::ifstream file(path);
    std::string endpoint, mark;
    std::getline(file, endpoint);
    std::getline(file, mark);
    return mark == kPortFileMark ? endpoint : std::string();
}

// A link may be replaced when it is dangling or names a pseudo-terminal, and a
// port file when a simulator wrote it (left by an earlier simulator); a link to
// a real adapter, or another file, is kept.
bool MayReplace(const std::string& link, std::string* error) {
    struct stat info {};
    // Nothing at the path: there is nothing to protect, so it may be created.
    if (::lstat(link.c_str(), &info) != 0)
        return true;
    if (S_ISREG(info.st_mode) && !OurPortFileEndpoint(link).empty())
        return true;
    char target[4096];
    ssize_t n = S_ISLNK(info.st_mode) ? ::readlink(link.c_str(), target, sizeof target - 1) : -1;
    if (n >= 0) {
        target[n] = '\0';
        struct stat targetInfo {};
        // stat follows the link, so a failure means a dangling link. A target under /dev/pts/ is a
        // pseudo-terminal left by an earlier simulator.
        if (::stat(link.c_str(), &targetInfo) != 0 || std::strncmp(target, "/dev/pts/", 9) == 0)
            return true;
    }
    // Anything else is kept: a link to a real device gives "linked to <target>", and a foreign
    // regular file or directory gives "not a link".
    if (error)
        *error = link + " is in use (" +
                 (n >= 0 ? std::string("linked to ") + target : "not a link") +
                 "); choose another --port";
    return false;
}

// Creates `temporary` as a link to `target`, or as a port file naming `target`.
bool CreateEntry(const std::string& target, const std::string& temporary, bool portFile) {
    if (!portFile)
        return ::symlink(target.c_str(), temporary.c_str()) == 0;
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << target << "\n" << kPortFileMark << "\n";
    file.close();
    return file.good();
}

// Points `link` at `target` in one step: a symbolic link to a terminal, or a
// port file whose line is the endpoint URL `target`.
bool PublishLink(const std::string& target, const std::string& link, bool portFile,
                 std::string* error) {
    if (!MayReplace(link, error))
        return false;
    // The temporary name carries the process id so two simulators do not collide. Any stale
    // leftover is unlinked first, because symlink fails on an existing path.
    std::string temporary = link + ".tmp" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    // rename replaces the link in one step, so a reader sees either the old entry or the complete
    // new one, never a missing or half-written one.
    if (!CreateEntry(target, temporary, portFile) ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        if (error)
            *error = "cannot create " + link + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The entry is removed only while it still names this simulator's target, so one that a later
// simulator published at the same path is left alone.
void RemoveLinkIfOurs(const std::string& link, const std::string& target) {
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    // readlink fails on a regular file, which is how a port file is told apart from a link.
    if (n < 0) {
        // A port file: ours while it still names our endpoint.
        if (OurPortFileEndpoint(link) == target)
            ::unlink(link.c_str());
        return;
    }
    buffer[n] = '\0';
    if (target == buffer)
        ::unlink(link.c_str());
}

// Listens on host:port (port 0: a free one); the socket, or -1 with `error` set.
int Listen(const std::string& host, int port, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the port as a number without a service lookup. Only the first resolved
    // address is tried.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses); rc != 0) {
        if (error)
            *error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = ::socket(addresses->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (fd < 0 || ::bind(fd, addresses->ai_addr, addresses->ai_addrlen) != 0 ||
        ::listen(fd, 4) != 0) {
        if (error)
            *error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(addresses);
    return fd;
}

// The port a listening socket is bound to.
int BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

// Names are matched exactly against kFaultNames; on no match fault is left untouched and false is
// returned.
bool ParseFault(const std::string& name, Fault* fault) {
    for (const auto& entry : kFaultNames) {
        if (name == entry.name) {
            *fault = entry.fault;
            return true;
        }
    }
    return false;
}

const char* FaultName(Fault fault) {
    for (const auto& entry : kFaultNames)
        if (entry.fault == fault)
            return entry.name;
    // Any value that is not in kFaultNames prints as "?".
    return "?";
}

std::vector<Fault> AllFaults() {
    std::vector<Fault> faults;
    for (const auto& entry : kFaultNames)
        faults.push_back(entry.fault);
    return faults;
}

CDeviceSimulator::CDeviceSimulator(SimulatorOptions options)
    : m_options(std::move(options)), m_registers(kRegisterCount, 0), m_coils(kCoilCount, false),
      m_random(m_options.seed) {
    // The channel count is clamped to 1..120 (0 becomes 1, 500 becomes 120) and seeded, with both
    // alarms, into registers 80 to 82.
    m_options.channels = std::clamp(m_options.channels, 1, kMaxChannels);
    m_registers[kChannelCountRegister] = static_cast<uint16_t>(m_options.channels);
    m_registers[kAlarmHighRegister] = static_cast<uint16_t>(m_options.alarmHigh);
    m_registers[kAlarmLowRegister] = static_cast<uint16_t>(m_options.alarmLow);
    // An empty fault list means random faults may be of any kind.
    if (m_options.faults.empty())
        m_options.faults = AllFaults();
}

CDeviceSimulator::~CDeviceSimulator() {
    Stop();
}

// The order matters: the endpoint must exist before Publish can name it, and the thread starts
// only after publishing. On any failure Stop releases what was already opened. NowUs counts from
// m_startUs.
bool CDeviceSimulator::Start(std::string* error) {
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0 && error)
        *error = std::string("cannot create an event: ") + std::strerror(errno);
    bool tcp = !m_options.tcpHost.empty();
    if (m_wake < 0 || !(tcp ? OpenListener(error) : OpenTerminal(error)) || !Publish(error)) {
        Stop();
        return false;
    }
    m_startUs = SteadyUs();
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

bool CDeviceSimulator::OpenTerminal(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    };
    // In terminal mode m_master is the pseudo-terminal master and clients open the slave path. In
    // TCP mode the same member holds the accepted client socket.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("cannot open a pseudo-terminal");
    char name[256];
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0)
        return fail("cannot prepare the pseudo-terminal");
    m_terminalPath = name;
    // The slave side is held open here so the master has an open peer while no client has the
    // terminal open, and it is set raw so client bytes arrive unchanged.
    m_keepOpen = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_keepOpen < 0 || !MakeRaw(m_keepOpen))
        return fail("cannot open " + m_terminalPath);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

bool CDeviceSimulator::OpenListener(std::string* error) {
    m_listen = Listen(m_options.tcpHost, m_options.tcpPort, error);
    if (m_listen < 0)
        return false;
    m_tcpPort = BoundPort(m_listen);
    return true;
}

// Returns "" in terminal mode; in TCP mode it gives the URL with the bound port.
std::string CDeviceSimulator::Endpoint() const {
    if (m_listen < 0)
        return {};
    return vantrel::TcpEndpoint{m_options.tcpHost, std::to_string(m_tcpPort)}.Url();
}

// Publishes COM<port>: a link to the terminal, or a port file naming the endpoint.
bool CDeviceSimulator::Publish(std::string* error) {
    // Ensures the ports folder exists before the link is placed in it.
    vantrel::PortsFolder();
    std::string link = vantrel::PortLinkPath(m_options.port);
    bool tcp = m_listen >= 0;
    if (!PublishLink(tcp ? Endpoint() : m_terminalPath, link, tcp, error))
        return false;
    m_linkPath = link;
    return true;
}

// Called by the destructor and after a failed Start. A repeat call finds every descriptor at -1
// and the link path cleared, so it does nothing more.
void CDeviceSimulator::Stop() {
    m_stop = true;
    if (m_wake >= 0) {
        uint64_t one = 1;
        // Writing to the eventfd ends the thread's poll at once instead of waiting for its
        // timeout.
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (!m_linkPath.empty()) {
        RemoveLinkIfOurs(m_linkPath, m_listen >= 0 ? Endpoint() : m_terminalPath);
        m_linkPath.clear();
    }
    for (int* fd : {&m_master, &m_keepOpen, &m_wake, &m_listen}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Callable from another thread: it only sets the flag and wakes the loop, and HandleWake does the
// closing on the simulator thread. It has an effect only in TCP mode.
void CDeviceSimulator::DropConnection() {
    m_dropRequested = true;
    if (m_wake >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

// Queued faults take priority over the random rate and are used one per answered request, in
// order.
void CDeviceSimulator::QueueFaults(const std::vector<Fault>& faults) {
    std::lock_guard lock(m_mutex);
    m_queuedFaults.insert(m_queuedFaults.end(), faults.begin(), faults.end());
}

void CDeviceSimulator::SetFaultRate(double rate) {
    std::lock_guard lock(m_mutex);
    m_options.faultRate = rate;
}

void CDeviceSimulator::SetIdentity(const std::string& identity) {
    std::lock_guard lock(m_mutex);
    m_options.identity = identity;
}

void CDeviceSimulator::SetReplyDelayMs(int ms) {
    std::lock_guard lock(m_mutex);
    m_options.replyDelayMs = ms;
}

uint16_t CDeviceSimulator::Register(int address) {
    std::lock_guard lock(m_mutex);
    return RegisterLocked(address);
}

void CDeviceSimulator::SetRegister(int address, uint16_t value) {
    std::lock_guard lock(m_mutex);
    if (address >= 0 && address < kRegisterCount)
        m_registers[address] = value;
}

bool CDeviceSimulator::Coil(int address) {
    std::lock_guard lock(m_mutex);
    return address >= 0 && address < kCoilCount && m_coils[address];
}

// A channel's reading is the register at the channel's address, in tenths of a degree Celsius as a
// signed 16-bit value.
uint16_t CDeviceSimulator::Reading(int channel) {
    return Register(channel);
}

std::vector<ServedRead> CDeviceSimulator::ServedReads() {
    std::lock_guard lock(m_mutex);
    return m_served;
}

int64_t CDeviceSimulator::NowUs() const {
    return SteadyUs() - m_startUs;
}

// Registers 80..82 hold the settings; the readings occupy 0 .. channel count - 1
// around them (with more than 80 channels, channels 80..82 are not readable).
uint16_t CDeviceSimulator::RegisterLocked(int address) {
    // Addresses outside the table read as 0, and settings and addresses at or above the channel
    // count read as stored. Only channel addresses are computed at read time.
    if (address < 0 || address >= kRegisterCount)
        return 0;
    if (address >= kChannelCountRegister && address <= kAlarmLowRegister)
        return m_registers[address];
    int channels = std::min<int>(m_registers[kChannelCountRegister] & 0xFF, kMaxChannels);
    if (address >= channels)
        return m_registers[address];
    const SimulatorOptions& o = m_options;
    double base = o.baseCelsius + address * o.spreadCelsius;
    double amplitude = o.amplitudeCelsius;
    double period = o.periodSeconds;
    // A per-channel course overrides the shared base, amplitude and period; if a channel is listed
    // twice, the last entry wins.
    for (const ChannelCourse& own : o.channelCourses) {
        if (own.channel == address) {
            base = own.baseCelsius;
            amplitude = own.amplitudeCelsius;
            period = own.periodSeconds;
        }
    }
    double celsius = base;
    if (o.course == Course::Sine) {
        double t = NowUs() / 1e6;
        // Each channel is offset in phase by 0.7 radians per address so the curves do not overlap.
        // The period is floored at 1 ms to avoid division by zero.
        double phase = address * 0.7;
        celsius += amplitude * std::sin(2 * M_PI * t / std::max(period, 0.001) + phase);
        if (o.noiseCelsius > 0)
            celsius +=
                std::uniform_real_distribution<double>(-o.noiseCelsius, o.noiseCelsius)(m_random);
    }
    // Example: 21.34 °C gives 213 tenths, and -5.0 °C gives -50, sent as 0xFFCE. In Counter mode
    // each earlier read starting at register 0 adds one tenth.
    long tenths = std::lround(celsius * 10);
    if (o.course == Course::Counter)
        tenths += static_cast<long>(m_readsOfZero);
    return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(tenths, -32768L, 32767L)));
}

void CDeviceSimulator::Run() {
    while (!m_stop) {
        pollfd fds[3] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_listen, POLLIN, 0}};
        // Poll sleeps until a descriptor is ready or the nearest deadline from PollTimeoutMs; -1
        // waits without limit.
        int rc = ::poll(fds, 3, PollTimeoutMs()); // descriptors of -1 are skipped
        if (rc < 0 && errno != EINTR)
            break;
        // A Stop during poll is noticed here before any new work starts.
        if (m_stop)
            break;
        if (rc > 0 && (fds[1].revents & POLLIN))
            HandleWake();
        if (rc > 0 && (fds[2].revents & POLLIN))
            AcceptClient();
        if (rc > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && m_master >= 0)
            ReceiveBytes();
        if (!m_received.empty() && NowUs() - m_lastByteUs >= kFrameGapUs)
            m_received.clear(); // an incomplete request followed by silence
        // In TCP mode, with dropAfterSeconds set, a client is cut that long after it connected.
        if (m_listen >= 0 && m_master >= 0 && m_options.dropAfterSeconds > 0 &&
            NowUs() - m_connectedUs >= static_cast<int64_t>(m_options.dropAfterSeconds * 1e6))
            CloseClient();
        // Replies are sent at the end of every pass, including passes woken only by a timeout.
        SendDue();
    }
}

// Until the next reply is due, a partial request has timed out, or the
// connection is to be cut; -1 when nothing is waiting.
int CDeviceSimulator::PollTimeoutMs() const {
    int64_t dueUs = INT64_MAX;
    for (const Output& output : m_pending)
        dueUs = std::min(dueUs, output.dueUs);
    if (!m_received.empty())
        dueUs = std::min(dueUs, m_lastByteUs + kFrameGapUs);
    if (m_listen >= 0 && m_master >= 0 && m_options.dropAfterSeconds > 0)
        dueUs =
            std::min(dueUs, m_connectedUs + static_cast<int64_t>(m_options.dropAfterSeconds * 1e6));
    // Nothing to wait for, so poll may block until a descriptor or the eventfd becomes ready.
    if (dueUs == INT64_MAX)
        return -1;
    // The wait is rounded up to whole milliseconds so poll never wakes before the deadline: 1500
    // µs becomes 2 ms, and an overdue deadline becomes 0.
    return static_cast<int>(std::clamp<int64_t>((dueUs - NowUs() + 999) / 1000, 0, INT32_MAX));
}

void CDeviceSimulator::HandleWake() {
    uint64_t count;
    // Reading the eventfd resets its counter, so the next poll blocks again.
    [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
    if (m_dropRequested.exchange(false) && m_listen >= 0)
        CloseClient();
}

// One client at a time: a second connection is closed at once.
void CDeviceSimulator::AcceptClient() {
    // The listener is non-blocking, so a connection that vanished before accept just returns -1
    // here.
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (m_master >= 0) {
        ::close(fd);
        return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_master = fd;
    m_connectedUs = NowUs();
    ++m_connections;
}

// Cuts the TCP connection; what was received or still to be sent goes with it.
void CDeviceSimulator::CloseClient() {
    if (m_master < 0)
        return;
    ::close(m_master);
    m_master = -1;
    m_received.clear();
    m_pending.clear();
}

// In TCP mode send uses MSG_NOSIGNAL, so writing to a closed client returns an error instead of
// raising SIGPIPE.
ssize_t CDeviceSimulator::WriteLine(const uint8_t* bytes, size_t length) {
    if (m_listen >= 0)
        return ::send(m_master, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    return ::write(m_master, bytes, length);
}

void CDeviceSimulator::ReceiveBytes() {
    uint8_t block[512];
    for (;;) {
        ssize_t n = ::read(m_master, block, sizeof block);
        // For TCP, end of stream or any error other than EAGAIN means the client is gone. On the
        // terminal, every n <= 0 simply ends the read loop.
        if (n <= 0 && m_listen >= 0 && (n == 0 || errno != EAGAIN)) {
            CloseClient(); // the client left
            return;
        }
        if (n <= 0)
            break;
        m_received.insert(m_received.end(), block, block + n);
        // The time of the last byte drives the frame-gap timeout in Run and PollTimeoutMs.
        m_lastByteUs = NowUs();
    }
    ParseRequests();
}

// Bytes needed for the request at the front of m_received, 0 while unknown.
// Functions the device does not serve still get their exception reply, so
// their requests are measured as the protocol defines them; a code without a
// known layout ends at the first CRC that matches.
size_t CDeviceSimulator::RequestLength(size_t available) const {
    if (available < 2)
        return 0;
    auto withCountAt = [&](size_t at, size_t fixed) -> size_t {
        // Known layouts: 0x0F and 0x10 have their byte count at index 6 plus 9 fixed bytes, so
        // writing two registers (count byte 4) is 13 bytes. An answer of 0 means the count byte
        // has not arrived yet.
        return available <= at ? 0 : fixed + m_received[at];
    };
    switch (m_received[1]) {
    case 0x07: // read exception status
    case 0x0B: // comm event counter
    case 0x0C: // comm event log
    case 0x11:
        return 4;
    case 0x18: // read FIFO queue
        return 6;
    case 0x2B: // encapsulated interface (read device identification)
        return 7;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08: // diagnostics
        return 8;
    case 0x16: // mask write register
        return 10;
    case 0x0F:
    case 0x10:
        return withCountAt(6, 9);
    case 0x14: // read file record
    case 0x15: // write file record
        return withCountAt(2, 5);
    case 0x17: // read/write multiple registers
        return withCountAt(10, 13);
    default:
        // An unknown code is measured by trying each length from 4 up until a CRC matches; until
        // one does, the result is 0 and parsing waits for more bytes.
        for (size_t length = 4; length <= available; ++length)
            if (CrcMatches(m_received.data(), length))
                return length;
        return 0;
    }
}

void CDeviceSimulator::ParseRequests() {
    // Parsing stops once the front request is incomplete; what is left stays in m_received until
    // more bytes arrive or the frame gap clears it.
    while (!m_received.empty()) {
        const uint8_t address = m_received[0];
        if (address != m_options.slave && address != kBroadcast) {
            m_received.erase(m_received.begin()); // not for us, or garbage
            continue;
        }
        size_t length = RequestLength(m_received.size());
        if (length == 0 || m_received.size() < length)
            return;
        if (!CrcMatches(m_received.data(), length)) {
            // A CRC mismatch drops only one byte, so a real request that starts inside the bad
            // bytes is still found.
            m_received.erase(m_received.begin()); // resynchronise on the next byte
            continue;
        }
        std::vector<uint8_t> request(m_received.begin(), m_received.begin() + length);
        m_received.erase(m_received.begin(), m_received.begin() + length);
        // Broadcast requests never get a reply; all others go through Answer.
        if (address == kBroadcast)
            ApplyBroadcast(request);
        else
            Answer(request);
    }
}

// A broadcast write is carried out by every device and answered by none;
// other broadcast requests are ignored.
void CDeviceSimulator::ApplyBroadcast(const std::vector<uint8_t>& request) {
    ++m_requests;
    const uint8_t function = request[1];
    if (function != 0x05 && function != 0x06 && function != 0x10)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Reply does the write. It needs the lock because it changes registers or coils, and the
        // reply it builds is discarded.
        Reply(request, false);
    }
    Log(request, "broadcast");
}

// This must be called with m_mutex held, because it uses the fault queue, the options and
// m_random. A random fault happens with probability faultRate, and its kind is drawn evenly from
// the option's list.
bool CDeviceSimulator::NextFault(Fault* fault) {
    if (!m_queuedFaults.empty()) {
        *fault = m_queuedFaults.front();
        m_queuedFaults.pop_front();
        return true;
    }
    if (m_options.faultRate <= 0 ||
        std::uniform_real_distribution<double>(0, 1)(m_random) >= m_options.faultRate)
        return false;
    const auto& kinds = m_options.faults;
    *fault = kinds[std::uniform_int_distribution<size_t>(0, kinds.size() - 1)(m_random)];
    return true;
}

void CDeviceSimulator::Answer(const std::vector<uint8_t>& request) {
    ++m_requests;
    std::vector<uint8_t> reply;
    Fault fault{};
    bool faulted;
    int delayMs;
    {
        std::lock_guard lock(m_mutex);
        faulted = NextFault(&fault);
        // A WrongIdentity fault only makes sense for function 0x11. For any other function it is
        // dropped, and the request is answered normally.
        if (faulted && fault == Fault::WrongIdentity && request[1] != 0x11)
            faulted = false;
        reply = Reply(request, faulted);
        delayMs = m_options.replyDelayMs;
    }
    Log(request, faulted ? FaultName(fault) : nullptr);
    if (!faulted) {
        Schedule(reply, int64_t{delayMs} * 1000);
        return;
    }
    switch (fault) {
    case Fault::NoReply:
        return;
    case Fault::BadCrc:
        // Flipping bits in the last CRC byte makes the frame fail its check while the rest stays
        // well-formed.
        reply.back() ^= 0x5A;
        break;
    case Fault::Exception:
        reply = Exception(request[1], 4);
        break;
    case Fault::OtherSlaveFirst: {
        // The same reply is sent first with the address of slave + 1 and its own valid CRC, ahead
        // of the real one in one block, so the master must skip a frame meant for another slave.
        std::vector<uint8_t> other(reply.begin(), reply.end() - 2);
        other[0] = static_cast<uint8_t>(m_options.slave + 1);
        AppendCrc(other);
        reply.insert(reply.begin(), other.begin(), other.end());
        break;
    }
    case Fault::LeadingGarbage: {
        std::vector<uint8_t> garbage;
        std::lock_guard lock(m_mutex);
        // This runs on the simulator thread only but still takes the lock, because m_random is
        // shared with the callers' setters. The 1 to 8 bytes never equal our slave address, so
        // they cannot look like the start of our reply.
        int count = std::uniform_int_distribution<int>(1, 8)(m_random);
        while (static_cast<int>(garbage.size()) < count) {
            auto b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(m_random));
            if (b != m_options.slave)
                garbage.push_back(b);
        }
        reply.insert(reply.begin(), garbage.begin(), garbage.end());
        break;
    }
    case Fault::Late:
        // A late reply is held for lateDelayMs in place of the normal reply delay.
        Schedule(reply, int64_t{m_options.lateDelayMs} * 1000);
        return;
    case Fault::WrongIdentity:
        break; // Reply already used the other identity
    }
    Schedule(reply, int64_t{delayMs} * 1000);
}

std::vector<uint8_t> CDeviceSimulator::Exception(uint8_t function, uint8_t code) const {
    // An exception reply echoes the function with its top bit set, followed by the code: function
    // 0x03 with code 2 gives 0x83 0x02.
    std::vector<uint8_t> reply{m_options.slave, static_cast<uint8_t>(function | 0x80), code};
    AppendCrc(reply);
    return reply;
}

std::vector<uint8_t> CDeviceSimulator::Reply(const std::vector<uint8_t>& request, bool faulted) {
    const uint8_t function = request[1];
    switch (function) {
    case 0x11: {
        std::string identity = m_options.identity;
        if (faulted)
            identity = "VQX7305A";
        std::vector<uint8_t> reply{m_options.slave, 0x11};
        // The byte count is the identity, capped at 240 bytes, plus the slave id and the run
        // indicator: "ABC" gives count 5 and the frame slave, 0x11, 5, 'A', 'B', 'C', slave, 0xFF,
        // CRC.
        reply.push_back(static_cast<uint8_t>(std::min<size_t>(identity.size(), 240) + 2));
        reply.insert(reply.end(), identity.begin(), identity.begin() + (reply[2] - 2));
        reply.push_back(m_options.slave); // slave id
        reply.push_back(0xFF);            // run indicator: running
        AppendCrc(reply);
        return reply;
    }
    case 0x03:
        return ReadRegisters(function, WordAt(request, 2), WordAt(request, 4), faulted);
    case 0x01:
        return ReadCoils(function, WordAt(request, 2), WordAt(request, 4));
    case 0x05: {
        uint16_t address = WordAt(request, 2), value = WordAt(request, 4);
        // 0xFF00 switches the coil on and 0x0000 switches it off; any other value gets exception
        // code 3. The reply echoes the request.
        if (value != 0xFF00 && value != 0x0000)
            return Exception(function, 3);
        if (address >= kCoilCount)
            return Exception(function, 2);
        m_coils[address] = value == 0xFF00;
        std::vector<uint8_t> reply(request.begin(), request.end() - 2);
        AppendCrc(reply);
        return reply;
    }
    case 0x06: {
        uint16_t address = WordAt(request, 2);
        if (address >= kRegisterCount)
            return Exception(function, 2);
        m_registers[address] = WordAt(request, 4);
        std::vector<uint8_t> reply(request.begin(), request.end() - 2);
        AppendCrc(reply);
        return reply;
    }
    case 0x10: {
        uint16_t start = WordAt(request, 2), count = WordAt(request, 4);
        // The byte count at index 6 must equal twice the register count; the reply repeats
        // address, function, start and count.
        if (count == 0 || count > kMaxWriteCount || request[6] != 2 * count)
            return Exception(function, 3);
        if (start + count > kRegisterCount)
            return Exception(function, 2);
        for (int i = 0; i < count; ++i)
            m_registers[start + i] = WordAt(request, 7 + 2 * i);
        std::vector<uint8_t> reply(request.begin(), request.begin() + 6);
        AppendCrc(reply);
        return reply;
    }
    default:
        // Functions not handled here get exception code 1. RequestLength still measures them so
        // their requests can be answered.
        return Exception(function, 1);
    }
}

std::vector<uint8_t> CDeviceSimulator::ReadRegisters(uint8_t function, uint16_t start,
                                                    uint16_t count, bool faulted) {
    if (count == 0 || count > kMaxReadCount)
        return Exception(function, 3);
    // start + count is computed as int, so it cannot wrap: start 250 with count 10 gives 260 > 256
    // and exception code 2.
    if (start + count > kRegisterCount)
        return Exception(function, 2);
    std::vector<uint8_t> reply{m_options.slave, function, static_cast<uint8_t>(2 * count)};
    std::vector<uint16_t> values;
    for (int i = 0; i < count; ++i) {
        // Channel values are computed at read time, so registers in one reply share the same
        // moment except for noise.
        values.push_back(RegisterLocked(start + i));
        PutWord(reply, values.back());
    }
    AppendCrc(reply);
    if (m_options.recordReads)
        m_served.push_back(ServedRead{start, count, values, faulted});
    // A read starting at register 0 advances the Counter course after this reply is built, so the
    // next such read returns each channel one tenth higher.
    if (start == 0)
        ++m_readsOfZero;
    return reply;
}

std::vector<uint8_t> CDeviceSimulator::ReadCoils(uint8_t function, uint16_t start, uint16_t count) {
    if (count == 0 || count > 2000)
        return Exception(function, 3);
    if (start + count > kCoilCount)
        return Exception(function, 2);
    // Coils are packed least significant bit first: ten coils take (10 + 7) / 8 = 2 bytes, and
    // coil 9 is bit 1 of the second byte.
    std::vector<uint8_t> reply{m_options.slave, function, static_cast<uint8_t>((count + 7) / 8)};
    reply.resize(3 + reply[2], 0);
    for (int i = 0; i < count; ++i)
        if (m_coils[start + i])
            reply[3 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    AppendCrc(reply);
    return reply;
}

void CDeviceSimulator::Schedule(std::vector<uint8_t> bytes, int64_t delayUs) {
    m_pending.push_back(Output{NowUs() + delayUs, std::move(bytes)});
    // A reply due now, with no delay, goes out at once inside the same call instead of waiting for
    // the next loop pass.
    SendDue();
}

void CDeviceSimulator::SendDue() {
    for (;;) {
        // Outputs are stored unsorted. Each pass sends the first one that is due and starts over,
        // until none is due or a stop is requested.
        auto due = std::find_if(m_pending.begin(), m_pending.end(),
                                [&](const Output& o) { return o.dueUs <= NowUs(); });
        if (due == m_pending.end() || m_stop)
            return;
        std::vector<uint8_t> bytes = std::move(due->bytes);
        m_pending.erase(due);
        SendPaced(bytes);
    }
}

// Writes the bytes, spaced by 10 bit times each when pacing is on.
void CDeviceSimulator::SendPaced(const std::vector<uint8_t>& bytes) {
    // At 10 bit times per byte (start, 8 data, stop), 9600 baud gives 10,000,000 / 9600 = 1041 µs
    // between bytes. A paceBaud of 0 writes the whole frame at once.
    const int64_t byteUs = m_options.paceBaud ? 10'000'000 / m_options.paceBaud : 0;
    int64_t nextUs = NowUs();
    size_t sent = 0;
    while (sent < bytes.size() && !m_stop && m_master >= 0) {
        size_t chunk = byteUs ? 1 : bytes.size() - sent;
        ssize_t n = WriteLine(bytes.data() + sent, chunk);
        if (n < 0 && errno == EAGAIN) {
            // Nobody is reading and the terminal's queue is full: drop the rest.
            return;
        }
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
        if (byteUs && sent < bytes.size()) {
            // The deadlines accumulate from the first byte, so a late wake-up shortens the next
            // sleep and the frame does not drift longer.
            nextUs += byteUs;
            if (!SleepUnlessStopped(nextUs - NowUs()))
                return;
        }
    }
}

bool CDeviceSimulator::SleepUnlessStopped(int64_t microseconds) {
    if (microseconds <= 0)
        return !m_stop;
    timespec ts{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000};
    // After a signal, nanosleep continues with the remaining time. The sleep is not cut short by
    // Stop, which waits at most one byte time before the check.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return !m_stop;
}

void CDeviceSimulator::Log(const std::vector<uint8_t>& request, const char* fault) {
    if (m_options.logPath.empty())
        return;
    // The log is opened and closed for each request, so its lines are on disk even if the process
    // ends abruptly. A file that cannot be opened is skipped silently.
    FILE* file = std::fopen(m_options.logPath.c_str(), "a");
    if (!file)
        return;
    std::fprintf(file, "%.3f request", NowUs() / 1e6);
    for (uint8_t b : request)
        std::fprintf(file, " %02X", b);
    if (fault)
        std::fprintf(file, " fault=%s", fault);
    std::fprintf(file, "\n");
    std::fclose(file);
}

} // namespace vantrel::devsim
