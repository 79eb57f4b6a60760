/*
 * Decides what a numbered port resolves to: a device path, or a TCP endpoint read from a port
 * file. ResolvePort gets the path from PortDevicePath and inspects it with stat. Only a regular
 * file is read, and FirstLine keeps at most about one short line of it. ParseTcpEndpoint checks
 * the scheme, host and port number. TcpEndpoint::Url rebuilds the text form that Describe shows.
 */
#include "porttarget.h"

#include <fstream>
#include <sys/stat.h>

#include "datafolder.h"

namespace vantrel {
namespace {

constexpr std::string_view kScheme = "tcp://";
constexpr size_t kMaxLineLength = 1024; // a port file is one short line

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool ValidPortNumber(std::string_view digits) {
    // The length test comes before std::stoi, so the conversion only sees at most five digits and
    // cannot overflow; "0" and "65536" are then rejected by the range test.
    if (!AllDigits(digits) || digits.size() > 5)
        return false;
    int number = std::stoi(std::string(digits));
    return number >= 1 && number <= 65535;
}

// A host name or IPv4 address: no separators, blanks or control characters.
bool ValidHostName(std::string_view host) {
    if (host.empty())
        return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == ':' || c == '/' || c == '[' || c == ']' ||
            c == '@' || c == 0x7F)
            return false;
    return true;
}

bool ValidIpv6(std::string_view host) {
    return !host.empty() &&
           host.find_first_not_of("0123456789abcdefABCDEF:.%") == std::string_view::npos;
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    char c;
    // Reading stops at the first newline, at end of file, or once the line passes kMaxLineLength
    // bytes, so a large file is never read whole.
    while (line.size() <= kMaxLineLength && file.get(c) && c != '\n')
        line.push_back(c);
    return line;
}

} // namespace

std::string TcpEndpoint::Url() const {
    // Any colon in the host marks it as IPv6, which needs brackets so that its colons are not
    // mistaken for the port separator.
    bool v6 = host.find(':') != std::string::npos;
    return std::string(kScheme) + (v6 ? "[" + host + "]" : host) + ":" + service;
}

std::optional<TcpEndpoint> ParseTcpEndpoint(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.substr(0, kScheme.size()) != kScheme)
        return std::nullopt;
    line.remove_prefix(kScheme.size());
    size_t colon = line.rfind(':');
    if (colon == std::string_view::npos || !ValidPortNumber(line.substr(colon + 1)))
        return std::nullopt;
    std::string_view host = line.substr(0, colon);
    // Brackets are removed before the host is stored; an IPv6 address without brackets fails
    // ValidHostName because of its colons.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!ValidIpv6(host))
            return std::nullopt;
    } else if (!ValidHostName(host)) {
        return std::nullopt;
    }
    return TcpEndpoint{std::string(host), std::string(line.substr(colon + 1))};
}

std::string PortTarget::Describe() const {
    return kind == Kind::Tcp ? endpoint.Url() : device;
}

PortTarget ResolvePort(int n) {
    PortTarget target;
    target.device = PortDevicePath(n);
    struct stat info {};
    // Only a regular file (or a link to one) holds an endpoint; ttys and
    // everything else are opened as devices, as always.
    if (::stat(target.device.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return target;
    if (auto endpoint = ParseTcpEndpoint(FirstLine(target.device))) {
        target.kind = PortTarget::Kind::Tcp;
        target.endpoint = *endpoint;
    } else {
        // A regular file whose first line is not a valid endpoint is marked BadEndpoint rather
        // than opened as a device.
        target.kind = PortTarget::Kind::BadEndpoint;
    }
    return target;
}

} // namespace vantrel
