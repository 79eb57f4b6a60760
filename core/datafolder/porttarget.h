// What a numbered port "COM<n>" stands for on this machine.
//
// <data folder>/ports/COM<n> is normally a symbolic link to a tty. It may also
// be a regular file whose first line is "tcp://HOST:PORT": the port is then a
// serial device server (a box that carries the serial bytes over TCP) reached
// at that endpoint. HOST is a name, an IPv4 address, or an IPv6 address in
// brackets ("tcp://[fe80::1]:4001"); PORT is 1..65535. Without a port entry
// the port is the hardware port /dev/ttyS<n-1>.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct TcpEndpoint {
    std::string host;    // without brackets
    std::string service; // the port number, as digits

    // "tcp://HOST:PORT", with brackets around an IPv6 address.
    std::string Url() const;
};

// The endpoint of a "tcp://HOST:PORT" line (trailing blanks and a carriage
// return are allowed), or nothing when the line is not one.
std::optional<TcpEndpoint> ParseTcpEndpoint(std::string_view line);

struct PortTarget {
    enum class Kind {
        Device,      // a tty (or what the port entry links to): open `device`
        Tcp,         // a device server at `endpoint`; `device` is the port file
        BadEndpoint, // a regular port file without an endpoint line: cannot be opened
    };
    Kind kind = Kind::Device;
    std::string device;
    TcpEndpoint endpoint;

    // What the port resolves to, for people: the endpoint's URL or the device path.
    std::string Describe() const;
};

// Resolves "COM<n>" (see above).
PortTarget ResolvePort(int n);

} // namespace vantrel
