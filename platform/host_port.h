// The text of a TCP address, HOST:PORT, as the server prints it and the board names take it: an
// IPv6 address in brackets ([::1]:5140), the port a decimal number that fits 16 bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

inline constexpr int kMaxTcpPort = 65535;

struct HostPort {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};

// HOST:PORT or [HOST]:PORT with a non-empty host and a port of 0 to kMaxTcpPort written in
// decimal digits; nullopt for anything else (a port name, a sign, 99999).
std::optional<HostPort> ParseHostPort(std::string_view text);

// HOST as it is written in HOST:PORT: an IPv6 address in brackets.
std::string ShownHost(const std::string& host);

}  // namespace velto::platform
