// The TCP server of an emulated board on Windows (Winsock, select). The same rules as the POSIX
// server: one host at a time, TCP_NODELAY, one send per answer packet, a stalled host's answers
// dropped, an idle host dropped, a stop seen within kStopLookMs. What differs: no pseudo-terminal
// (serve --listen and open tcp:HOST:PORT); a paced port's worker wakes the loop through a loopback
// UDP socket instead of an eventfd; and as select cannot see a host's end behind bytes it has not
// read yet, a host that arrives while another is served waits up to kSuccessorWaitMs for that one
// to leave before it is refused.
#include "emu/server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>

#include "platform/system_error_win.h"

namespace velto::emu {
namespace {

constexpr int kStopLookMs = 20;       // the longest the loop sleeps: how soon it sees `stop`
constexpr int kRoomLookMs = 1;        // how soon a full adapter input buffer is looked at again
// How long a second host waits for the first to leave: enough for the loop to read the first one's
// last bytes and then its end, and well within the time a host looks for the refusal after it
// connects (the driver's 100 ms), so a refused host still learns it at connect time.
constexpr int kSuccessorWaitMs = 40;
constexpr size_t kChunk = 4096;
constexpr size_t kPendingCap = 64 * 1024;  // answers held for one host before its input waits
constexpr int kListenBacklog = 4;
constexpr int kNoSocket = -1;

// Socket handles fit in 32 bits on 64-bit Windows too (handles are kept 32-bit for 32-bit
// processes), so the shared Host keeps them in its int; INVALID_SOCKET becomes kNoSocket.
SOCKET Sock(int fd) { return fd == kNoSocket ? INVALID_SOCKET : static_cast<SOCKET>(fd); }
int Fd(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<int>(s); }

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + platform::SystemErrorText(::WSAGetLastError());
  return false;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family != AF_INET6) return false;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

void CloseSocket(int& fd) {
  if (fd != kNoSocket) ::closesocket(Sock(fd));
  fd = kNoSocket;
}

// A UDP socket bound to the loopback that the paced port's worker sends a byte to: select then
// wakes as an eventfd would wake poll.
int OpenWakeSocket() {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof self;
  if (::bind(s, reinterpret_cast<sockaddr*>(&self), len) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&self), len) != 0) {
    ::closesocket(s);
    return kNoSocket;
  }
  SetNonBlocking(s);
  return Fd(s);
}

// Winsock for the life of the server (counted by the system, so nesting is fine).
int StartWinsock() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data);
}

PortOptions WithWake(PortOptions options, int wake_fd) {
  if (options.scale > 0 && wake_fd != kNoSocket) {
    options.on_readable = [wake_fd] {
      const char one = 1;
      ::send(Sock(wake_fd), &one, 1, 0);
    };
  }
  return options;
}

}  // namespace

Server::Server(adapter::Adapter& board, PortOptions options, ServerOptions server_options)
    : options_(std::move(server_options)),
      wake_fd_((StartWinsock(), OpenWakeSocket())),
      port_(std::make_unique<EmulatedPort>(board, WithWake(std::move(options), wake_fd_))) {
  client_.tcp = true;
}

Server::~Server() {
  port_.reset();
  for (int* fd : {&listen_fd_, &client_.fd, &wake_fd_}) CloseSocket(*fd);
  ::WSACleanup();
}

bool Server::ListenTcp(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    if (error) *error = host + ": " + platform::SystemErrorText(rc);
    return false;
  }
  SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  // Exclusive: on Windows SO_REUSEADDR would let another process take the same port.
  BOOL one = TRUE;
  if (s != INVALID_SOCKET) ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&one), sizeof one);
  const bool ok = s != INVALID_SOCKET && ::bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
                  ::listen(s, kListenBacklog) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    Fail(error, "cannot listen on " + host + ":" + service);
    if (s != INVALID_SOCKET) ::closesocket(s);
    return false;
  }
  sockaddr_storage bound{};
  int len = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
  tcp_port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  tcp_loopback_ = IsLoopback(bound);
  SetNonBlocking(s);
  listen_fd_ = Fd(s);
  return true;
}

bool Server::OpenPty(std::string* error) {
  if (error) *error = "--pty: pseudo-terminals are POSIX-only; on Windows serve --listen and open tcp:HOST:PORT";
  return false;
}

void Server::WatchPtyOpens() {}

void Server::Accept(uint64_t now) {
  if (client_.fd != kNoSocket) {
    if (client_.read_closed) return;  // leaving: the newcomer waits in the backlog for it
    // A host still being served: the newcomer waits in the backlog for it to leave, up to a limit.
    if (successor_since_ms_ == 0) successor_since_ms_ = now;
    if (now - successor_since_ms_ < static_cast<uint64_t>(kSuccessorWaitMs)) return;
  }
  successor_since_ms_ = 0;
  SOCKET s = ::accept(Sock(listen_fd_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return;
  if (client_.fd != kNoSocket) {
    // Taken in and closed at once, so the new host learns at connect time, and the host being
    // served never sees it.
    ::send(s, kBoardInUseRefusal, sizeof kBoardInUseRefusal - 1, 0);
    ::closesocket(s);
    ++hosts_refused_;
    Log("refused a TCP host: the board is in use by another");
    return;
  }
  SetNonBlocking(s);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one);
  client_ = Host{};
  client_.fd = Fd(s);
  client_.tcp = true;
  client_.last_input_ms = now;
  port_->FlushOutput();  // a new host does not get the last one's answers
}

void Server::CloseClient(const char* why) {
  if (client_.fd == kNoSocket) return;
  // Saved before the close: a host that sees the server close finds its work in the state file.
  if (options_.on_host_gone) options_.on_host_gone();
  CloseSocket(client_.fd);
  if (reply_ == &client_) reply_ = nullptr;
  if (client_.pending.size() > client_.pending_at) answer_bytes_dropped_ += client_.pending.size() - client_.pending_at;
  client_ = Host{};
  client_.tcp = true;
  if (why) Log(why);
}

void Server::ReadFrom(Host& host, uint64_t now) {
  char chunk[kChunk];
  const size_t room = std::min(kChunk, port_->InputRoom());
  if (room == 0) return;
  const int n = ::recv(Sock(host.fd), chunk, static_cast<int>(room), 0);
  if (n > 0) {
    host.last_input_ms = now;
    reply_ = &host;
    port_->Put(reinterpret_cast<const uint8_t*>(chunk), n);
    return;
  }
  if (n == 0) {
    host.read_closed = true;  // a half-close: what it sent is still answered
    host.leaving = true;
  } else if (::WSAGetLastError() != WSAEWOULDBLOCK && ::WSAGetLastError() != WSAEINTR) {
    CloseClient(nullptr);
  }
}

void Server::Flush(Host& host, uint64_t now) {
  while (host.fd != kNoSocket && host.pending_at < host.pending.size()) {
    const char* bytes = reinterpret_cast<const char*>(host.pending.data() + host.pending_at);
    const int count = static_cast<int>(std::min<size_t>(host.pending.size() - host.pending_at, INT32_MAX));
    const int n = ::send(Sock(host.fd), bytes, count, 0);
    if (n > 0) {
      host.pending_at += static_cast<size_t>(n);
      host.stalled_since_ms = now;
      continue;
    }
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return;
    CloseClient(nullptr);  // the host has gone
    return;
  }
}

void Server::DropStalled(Host& host, uint64_t now) {
  if (host.fd == kNoSocket || host.pending_at == host.pending.size()) return;
  if (now - host.stalled_since_ms < static_cast<uint64_t>(options_.write_stall_ms)) return;
  const size_t dropped = host.pending.size() - host.pending_at;
  answer_bytes_dropped_ += dropped;
  host.pending.clear();
  host.pending_at = 0;
  Log("the TCP host took no answers for " + std::to_string(options_.write_stall_ms) + " ms: dropped " +
      std::to_string(dropped) + " bytes (" + std::to_string(answer_bytes_dropped_.load()) + " in all)");
}

void Server::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    const bool room = port_->InputRoom() > 0;
    const bool client = client_.fd != kNoSocket;
    const bool wants_input = client && room && !client_.read_closed && client_.pending.size() - client_.pending_at < kPendingCap;
    const bool leaving = client && client_.read_closed;
    const bool waiting_successor = client && !leaving && successor_since_ms_ != 0;
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    int watched = 0;
    auto watch = [&watched](int fd, fd_set& set) {
      FD_SET(Sock(fd), &set);
      ++watched;
    };
    if (wants_input) watch(client_.fd, readable);
    if (client && client_.pending_at < client_.pending.size()) watch(client_.fd, writable);
    // Not while the host is leaving (its successor waits in the backlog), nor while a newcomer
    // waits for the host to leave: that one is looked at again by the clock.
    if (listen_fd_ != kNoSocket && !leaving && !waiting_successor) watch(listen_fd_, readable);
    if (wake_fd_ != kNoSocket) watch(wake_fd_, readable);
    int timeout = kStopLookMs;
    if (const int due_ms = port_->MsUntilReadable(); due_ms >= 0) timeout = std::min(timeout, due_ms);
    if (!room) timeout = std::min(timeout, kRoomLookMs);
    timeval wait{0, timeout * 1000};
    const int ready = watched > 0 ? ::select(0, &readable, &writable, nullptr, &wait) : 0;
    if (watched == 0) ::Sleep(static_cast<DWORD>(timeout));
    const uint64_t after = NowMs();
    if (ready > 0 && wake_fd_ != kNoSocket && FD_ISSET(Sock(wake_fd_), &readable)) {
      char drain[64];
      while (::recv(Sock(wake_fd_), drain, sizeof drain, 0) > 0) {
      }
    }
    // The host first, so its end is seen before a newcomer is judged.
    if (ready > 0 && wants_input && FD_ISSET(Sock(client_.fd), &readable)) ReadFrom(client_, after);
    if (client_.fd == kNoSocket || client_.read_closed) successor_since_ms_ = 0;
    const bool listen_ready = ready > 0 && listen_fd_ != kNoSocket && FD_ISSET(Sock(listen_fd_), &readable);
    if (listen_ready || successor_since_ms_ != 0) Accept(after);
    std::vector<uint8_t> packet;
    while (port_->TakeReady(packet)) {
      if (Host* host = ReplyHost()) Queue(*host, packet, after);
    }
    Flush(client_, after);
    DropStalled(client_, after);
    if (client_.fd != kNoSocket && client_.read_closed && client_.pending_at == client_.pending.size() && port_->Idle()) {
      CloseClient(nullptr);  // a half-closed host has had every answer
    } else if (client_.fd != kNoSocket && options_.idle_timeout_ms > 0 &&
               after - client_.last_input_ms >= static_cast<uint64_t>(options_.idle_timeout_ms)) {
      CloseClient(("dropped the TCP host: it sent nothing for " + std::to_string(options_.idle_timeout_ms) + " ms").c_str());
    }
  }
}

}  // namespace velto::emu
