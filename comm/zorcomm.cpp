// ZorComm over POSIX termios, or over TCP for a port that names a serial device
// server. Each numbered port has a slot that remembers whether its descriptor is
// open, so closing a port twice, or closing one whose open failed, never closes
// a descriptor number that now belongs to someone else.
//
// A TCP port answers every call as a tty does: the server's own serial settings
// apply, so line settings are checked and otherwise ignored; there is no DTR;
// the queued count and the reads are the socket's. A connection the peer closed
// or that failed is a line that went away, like an unplugged adapter: writes
// fail, reads find nothing, until the port is closed and opened again.
#include "zorcomm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "datafolder.h"
#include "libtrace.h"
#include "linerate.h"
#include "porttarget.h"
#include "tcpconnect.h"

VANTREL_LIBRARY_TRACE("ZorComm")

namespace {

constexpr int kPortCount = 28;
constexpr int kWriteTimeoutMs = 2000;
constexpr int kConnectTimeoutMs = 3000;
constexpr const char* kOpenFailedText = "打开串口失败！";
constexpr const char* kSetStateFailedText = "SetCommState失败！";

enum class SlotState { Empty, Open, Closed, OpenFailed };

struct PortSlot {
    int fd = -1;
    SlotState state = SlotState::Empty;
    bool tcp = false;  // fd is a connection to a device server
    bool gone = false; // TCP: the peer closed the connection or it failed
    int lockFd = -1;   // TCP: the port file, locked while the port is open
};

PortSlot g_slots[kPortCount];
ComMessageHandler g_messageHandler = nullptr;
ComBeepHandler g_beepHandler = nullptr;

void ShowMessage(const char* text) {
    if (g_messageHandler)
        g_messageHandler(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

void Beep() {
    if (g_beepHandler)
        g_beepHandler();
}

PortSlot* SlotOf(int port) {
    if (port < 1 || port > kPortCount)
        return nullptr;
    return &g_slots[port - 1];
}

// The descriptor of an open port, or -1.
int OpenDescriptor(int port) {
    PortSlot* slot = SlotOf(port);
    return slot && slot->state == SlotState::Open ? slot->fd : -1;
}

PortSlot* OpenTcpSlot(int port) {
    PortSlot* slot = SlotOf(port);
    return slot && slot->state == SlotState::Open && slot->tcp ? slot : nullptr;
}

void CloseSlot(PortSlot& slot) {
    if (slot.state == SlotState::Open) {
        ::close(slot.fd);
        if (slot.lockFd >= 0)
            ::close(slot.lockFd);
    }
    slot.lockFd = -1;
    slot.state = SlotState::Closed;
}

struct LineSettings {
    uint32_t baud;
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
};

bool IsValid(const LineSettings& line) {
    return line.baud > 0 && line.byteSize >= 5 && line.byteSize <= 8 && line.parity <= 4 &&
           line.stopBits <= 2;
}

tcflag_t CharacterSizeFlag(uint8_t byteSize) {
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

void SetFraming(termios& tio, const LineSettings& line) {
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    tio.c_cflag |= CharacterSizeFlag(line.byteSize);
    switch (line.parity) {
    case 1: // odd
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 2: // even
        tio.c_cflag |= PARENB;
        break;
    case 3: // mark: sticky parity bit 1
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4: // space: sticky parity bit 0
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // 1.5 stop bits cannot be expressed in termios; it is sent as 2 stop bits,
    // which every receiver set to 1 or 1.5 accepts.
    if (line.stopBits != 0)
        tio.c_cflag |= CSTOPB;
}

void MakeRaw(termios& tio) {
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | IGNPAR);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

// Applies the line settings; `parityCheckOff` clears receive parity checking
// (as opening does), otherwise it is left as the driver reports it.
bool ApplyLine(int fd, const LineSettings& line, bool parityCheckOff) {
    if (!IsValid(line))
        return false;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    MakeRaw(tio);
    SetFraming(tio, line);
    if (parityCheckOff)
        tio.c_iflag &= ~INPCK;
    vantrel::LineFlags flags{tio.c_iflag, tio.c_oflag,    tio.c_cflag,
                             tio.c_lflag, tio.c_cc[VMIN], tio.c_cc[VTIME]};
    return vantrel::SetLineState(fd, flags, line.baud);
}

// Sets the line of an open port. A device server keeps its own serial
// settings: they are checked as a tty would, and otherwise ignored.
bool SetLine(const PortSlot& slot, const LineSettings& line, bool parityCheckOff) {
    return slot.tcp ? IsValid(line) : ApplyLine(slot.fd, line, parityCheckOff);
}

// Opens the device exclusively: the advisory lock also keeps out a second
// opener running as root, which TIOCEXCL would not, and goes away with the
// process, so a crashed program never leaves the port blocked.
int OpenDevice(int port) {
    std::string path = vantrel::PortDevicePath(port);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // TIOCEXCL keeps out openers that take no lock (terminal programs, other
    // Modbus tools), which would otherwise steal reply bytes during a run.
    ioctl(fd, TIOCEXCL);
    return fd;
}

// Connects a device server's port. Its port file is locked as a tty is, so a
// second program cannot share the connection either.
bool OpenTcp(const vantrel::PortTarget& target, PortSlot& slot) {
    slot.lockFd = ::open(target.device.c_str(), O_RDONLY | O_CLOEXEC);
    if (slot.lockFd >= 0 && flock(slot.lockFd, LOCK_EX | LOCK_NB) == 0)
        slot.fd = vantrel::ConnectTcp(target.endpoint, kConnectTimeoutMs);
    if (slot.fd < 0 && slot.lockFd >= 0) {
        ::close(slot.lockFd);
        slot.lockFd = -1;
    }
    return slot.fd >= 0;
}

// Opens the port's line (a tty or a device server) into the slot; false when
// it cannot be opened.
bool OpenLine(int port, PortSlot& slot) {
    vantrel::PortTarget target = vantrel::ResolvePort(port);
    slot.fd = -1;
    slot.lockFd = -1;
    slot.gone = false;
    slot.tcp = target.kind == vantrel::PortTarget::Kind::Tcp;
    if (slot.tcp)
        return OpenTcp(target, slot);
    if (target.kind == vantrel::PortTarget::Kind::Device)
        slot.fd = OpenDevice(port);
    return slot.fd >= 0;
}

// A TCP line whose peer has gone stays gone until the port is opened again.
bool TcpLineGone(PortSlot& slot) {
    if (!slot.gone && vantrel::TcpLinkGone(slot.fd))
        slot.gone = true;
    return slot.gone;
}

// A socket is written with send, so a closed connection fails the call
// (EPIPE) instead of raising SIGPIPE in the program.
ssize_t WriteSome(int fd, bool tcp, const char* data, size_t length) {
    return tcp ? ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, length);
}

int QueuedBytes(int fd) {
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0)
        return 0;
    return std::max(queued, 0);
}

// Waits until fd is ready for `events` or the time runs out; the poll result.
int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline,
              short* revents) {
    for (;;) {
        auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 0;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd pfd{fd, events, 0};
        int rc = ppoll(&pfd, 1, &timeout, nullptr);
        if (rc < 0 && errno == EINTR)
            continue;
        *revents = pfd.revents;
        return rc;
    }
}

} // namespace

extern "C" {

bool Open_Com(uint8_t port, uint32_t baud, uint8_t byteSize, uint8_t parity, uint8_t stopBits) {
    PortSlot* slot = SlotOf(port);
    if (!slot) {
        ShowMessage(kOpenFailedText);
        return false;
    }
    // Opening an open number again would leak its descriptor; close it first.
    if (slot->state == SlotState::Open)
        CloseSlot(*slot);
    if (!OpenLine(port, *slot)) {
        slot->state = SlotState::OpenFailed;
        ShowMessage(kOpenFailedText);
        return false;
    }
    slot->state = SlotState::Open;
    tcflush(slot->fd, TCIOFLUSH); // a socket is no tty, and a fresh connection has nothing queued
    if (!SetLine(*slot, LineSettings{baud, byteSize, parity, stopBits}, true)) {
        CloseSlot(*slot);
        ShowMessage(kSetStateFailedText);
        return false;
    }
    return true;
}

bool Close_Com(uint8_t port) {
    PortSlot* slot = SlotOf(port);
    if (!slot || slot->state != SlotState::Open)
        return true;
    if (slot->tcp) {
        vantrel::DiscardTcpInput(slot->fd);
    } else {
        int dtr = TIOCM_DTR;
        ioctl(slot->fd, TIOCMBIC, &dtr); // not every tty has modem lines (pseudo-terminals)
        tcflush(slot->fd, TCIOFLUSH);
    }
    CloseSlot(*slot);
    return true;
}

bool Change_Baudrate(uint8_t port, uint32_t baud) {
    int fd = OpenDescriptor(port);
    if (fd < 0)
        return false;
    bool accepted =
        OpenTcpSlot(port) ? IsValid(LineSettings{baud, 8, 0, 0}) : vantrel::SetLineRate(fd, baud);
    if (!accepted) {
        CloseSlot(*SlotOf(port));
        return false;
    }
    return true;
}

bool Change_Config(uint8_t port, uint32_t baud, uint8_t byteSize, uint8_t parity,
                   uint8_t stopBits) {
    int fd = OpenDescriptor(port);
    if (fd < 0)
        return false;
    if (!SetLine(*SlotOf(port), LineSettings{baud, byteSize, parity, stopBits}, false)) {
        CloseSlot(*SlotOf(port));
        return false;
    }
    return true;
}

bool WriteCommBlock(const char* data, int32_t length, int32_t port) {
    int fd = OpenDescriptor(port);
    PortSlot* tcp = OpenTcpSlot(port);
    if (fd < 0 || (tcp && TcpLineGone(*tcp))) {
        Beep();
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    int32_t done = 0;
    while (done < length) {
        ssize_t n = WriteSome(fd, tcp != nullptr, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // Refused outright: failure. Failed after part went out: the
            // request is on its way, as a pending write that failed later.
            if (tcp)
                tcp->gone = true;
            Beep();
            return done > 0;
        }
        short revents = 0;
        if (PollUntil(fd, POLLOUT, deadline, &revents) <= 0)
            return true; // the write time-out ended the wait
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            if (tcp)
                tcp->gone = true;
            Beep();
            return done > 0;
        }
    }
    return true;
}

int32_t ReadCommBlock(char* buffer, uint32_t maxLength, int32_t port) {
    int fd = OpenDescriptor(port);
    if (fd < 0 || maxLength == 0)
        return 0;
    PortSlot* tcp = OpenTcpSlot(port);
    // A non-blocking read hands over what has arrived, at most maxLength bytes,
    // and returns at once when nothing has.
    for (;;) {
        ssize_t got = ::read(fd, buffer, maxLength);
        if (got > 0)
            return static_cast<int32_t>(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (tcp) {
            // End of stream or a failed connection: the line went away, which
            // (like an unplugged adapter) the next write reports.
            if (got == 0 || errno != EAGAIN)
                tcp->gone = true;
            return 0;
        }
        if (got == 0)
            return 0;
        // EIO: the other end of a pseudo-terminal is closed; nothing can arrive.
        if (errno != EAGAIN && errno != EIO)
            Beep();
        return 0;
    }
}

int32_t WaitCommInput(int32_t port, uint32_t timeoutMicroseconds) {
    int fd = OpenDescriptor(port);
    if (fd < 0)
        return -1;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutMicroseconds);
    PortSlot* tcp = OpenTcpSlot(port);
    short revents = 0;
    if (PollUntil(fd, tcp ? POLLIN | POLLRDHUP : POLLIN, deadline, &revents) <= 0)
        return 0;
    if (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
        if (QueuedBytes(fd) > 0)
            return 1;
        if (tcp)
            tcp->gone = true;
        // A hung-up line (the other end of a pseudo-terminal closed, or the
        // device server's connection) reports ready for ever; sleep out the
        // time instead of spinning.
        std::this_thread::sleep_until(deadline);
        return 0;
    }
    return (revents & POLLIN) ? 1 : 0;
}

void SetComMessageHandler(ComMessageHandler handler) {
    g_messageHandler = handler;
}

void SetComBeepHandler(ComBeepHandler handler) {
    g_beepHandler = handler;
}

} // extern "C"
