// Reading and writing HOST:PORT.
#include "platform/host_port.h"

namespace velto::platform {
namespace {

constexpr size_t kMaxPortDigits = 5;

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text) {
  // The last colon is the split, so an IPv6 host keeps its own colons: [::1]:5140 gives [::1] and
  // 5140.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string_view digits = text.substr(colon + 1);
  // At most five digits reach the loop, so port stays at or below 99999 and cannot overflow int
  // before the range check; 000080 is refused for its length.
  if (host.empty() || digits.empty() || digits.size() > kMaxPortDigits) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > kMaxTcpPort) return std::nullopt;
  return HostPort{std::string(host), port};
}

std::string ShownHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

}  // namespace velto::platform
