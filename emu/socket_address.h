// Socket addresses as the server's listening socket meets them, for both forms of its system
// calls: how a listening address is looked up, the port a bound address holds, and whether it
// reaches this machine only (the server warns of one that does not).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace velto::emu {

// getaddrinfo's hints for a listening address given as numbers or a host name and a port number.
inline addrinfo ListenHints() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  return hints;
}

inline int PortOfAddress(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// 127.0.0.0/8, ::1, and 127/8 mapped into IPv6.
inline bool IsLoopbackAddress(const sockaddr_storage& address) {
  constexpr unsigned kLoopbackNet = 127;
  constexpr int kNetShift = 24;
  constexpr int kMappedV4First = 12;  // where a v4-mapped IPv6 address holds the IPv4 one
  if (address.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> kNetShift) == kLoopbackNet;
  }
  if (address.ss_family != AF_INET6) return false;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[kMappedV4First] == kLoopbackNet);
}

}  // namespace velto::emu
