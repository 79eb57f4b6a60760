// The TCP side of ZorComm: a port whose entry names a serial device server
// (see porttarget.h) is a connected TCP socket instead of a tty. We only ever
// connect; nothing here listens.
#pragma once

#include "porttarget.h"

namespace vantrel {

// Connects to the endpoint within timeoutMs (name lookup included as far as the
// resolver allows), trying each of its addresses in turn. The socket is
// non-blocking, sends each write at once (TCP_NODELAY) and probes an idle link
// (keep-alive), so a dead device server is noticed within seconds.
// Returns the descriptor, or -1.
int ConnectTcp(const TcpEndpoint& endpoint, int timeoutMs);

// True when the peer has closed the connection or it has failed (reset,
// keep-alive gave up); bytes still queued do not change that.
bool TcpLinkGone(int fd);

// Reads and drops everything queued on the socket.
void DiscardTcpInput(int fd);

} // namespace vantrel
