/*
 * Opens client TCP connections bounded by a deadline: ConnectTcp resolves the endpoint and hands
 * each address in turn to ConnectAddress, which starts a non-blocking connect on a socket tuned by
 * TuneSocket and polls until it completes or the shared deadline passes. TcpLinkGone and
 * DiscardTcpInput act on an already connected descriptor and never block.
 */
#include "tcpconnect.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// Keep-alive: first probe after 5 s of silence, then every 2 s; 3 unanswered
// probes end the link. Unacknowledged data gives up after the same ~11 s.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 11000;

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

void TuneSocket(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
}

// Clamped at 0 so poll returns at once after the deadline; 1500.7 ms left truncates to 1500.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One address: a connected socket, or -1 when refused or out of time.
int ConnectAddress(const addrinfo& address, Clock::time_point deadline) {
    int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      address.ai_protocol);
    if (fd < 0)
        return -1;
    TuneSocket(fd);
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    // EINTR retries with the time left recomputed, so signals do not stretch the deadline.
    for (;;) {
        pollfd pfd{fd, POLLOUT, 0};
        int rc = ::poll(&pfd, 1, MillisecondsLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        // rc 0 is a time-out; a non-zero SO_ERROR, such as a refused connection, also fails this
        // address.
        if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
        ::close(fd);
        return -1;
    }
}

} // namespace

int ConnectTcp(const TcpEndpoint& endpoint, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    // The lookup is not bound by the deadline; with AI_NUMERICSERV the service must be a port
    // number.
    if (::getaddrinfo(endpoint.host.c_str(), endpoint.service.c_str(), &hints, &addresses) != 0)
        return -1;
    int fd = -1;
    // Each address gets all the time still left, so a silent first address can use it up before
    // the next is tried.
    for (addrinfo* a = addresses; a && fd < 0 && MillisecondsLeft(deadline) > 0; a = a->ai_next)
        fd = ConnectAddress(*a, deadline);
    ::freeaddrinfo(addresses);
    return fd;
}

bool TcpLinkGone(int fd) {
    pollfd pfd{fd, POLLRDHUP, 0};
    int rc;
    do
        rc = ::poll(&pfd, 1, 0);
    while (rc < 0 && errno == EINTR);
    // Only POLLRDHUP is requested, so queued data (POLLIN) is not reported; hang-up and error bits
    // come back without being asked for.
    return rc > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void DiscardTcpInput(int fd) {
    char scrap[4096];
    while (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
}

} // namespace vantrel
