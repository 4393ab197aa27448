// The server's system calls on Windows (Winsock, select). What differs from POSIX: no
// pseudo-terminal and no USB gadget (serve --listen and open tcp:HOST:PORT); a paced port's worker wakes the loop
// through a loopback UDP socket instead of an eventfd; and select cannot see a host's end behind
// bytes it has not read yet, so the rules give a newcomer a moment to wait for the host to leave.
#include "emu/server_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "emu/socket_address.h"
#include "emu/server.h"
#include "platform/system_error_win.h"

namespace velto::emu {
namespace {

constexpr int kListenBacklog = 4;
constexpr int kWakeDrainBytes = 64;

SOCKET Sock(int fd) { return fd == kNoHandle ? INVALID_SOCKET : static_cast<SOCKET>(fd); }
int Fd(SOCKET s) { return s == INVALID_SOCKET ? kNoHandle : static_cast<int>(s); }

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + platform::SystemErrorText(::WSAGetLastError());
  return false;
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

void CloseSocket(int& fd) {
  if (fd != kNoHandle) ::closesocket(Sock(fd));
  fd = kNoHandle;
}

// A UDP socket bound to the loopback that the paced port's worker sends a byte to: select then
// wakes as an eventfd would wake poll.
int OpenWakeSocket() {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kNoHandle;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof self;
  if (::bind(s, reinterpret_cast<sockaddr*>(&self), len) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&self), len) != 0) {
    ::closesocket(s);
    return kNoHandle;
  }
  SetNonBlocking(s);
  return Fd(s);
}

}  // namespace

struct ServerIo::State {
  int wake_fd = kNoHandle;
  int listen_fd = kNoHandle;
};

// Winsock for the life of the server (counted by the system, so nesting is fine). The stop comes
// through the program's console handler, not a descriptor; there is nothing to log of its own.
ServerIo::ServerIo(int, std::function<void(const std::string&)>) : state_(std::make_unique<State>()) {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  state_->wake_fd = OpenWakeSocket();
}

ServerIo::~ServerIo() {
  CloseSocket(state_->listen_fd);
  CloseSocket(state_->wake_fd);
  ::WSACleanup();
}

std::function<void()> ServerIo::Waker() {
  const int wake_fd = state_->wake_fd;
  if (wake_fd == kNoHandle) return nullptr;
  return [wake_fd] {
    const char one = 1;
    ::send(Sock(wake_fd), &one, 1, 0);
  };
}

bool ServerIo::Listen(const std::string& host, int port, int& bound_port, bool& loopback, std::string* error) {
  const addrinfo hints = ListenHints();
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
  bound_port = PortOfAddress(bound);
  loopback = IsLoopbackAddress(bound);
  SetNonBlocking(s);
  state_->listen_fd = Fd(s);
  return true;
}

bool ServerIo::OpenPty(int&, std::string&, std::string* error) {
  if (error) *error = "--pty: pseudo-terminals are POSIX-only; on Windows serve --listen and open tcp:HOST:PORT";
  return false;
}

bool ServerIo::OpenUsbGadget(const std::string&, int&, std::string* error) {
  if (error) *error = "--usb-gadget: a HID gadget node is served on Linux only";
  return false;
}

WaitResult ServerIo::Wait(const WaitFor& what) {
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int watched = 0;
  auto watch = [&watched](int fd, fd_set& set) {
    FD_SET(Sock(fd), &set);
    ++watched;
  };
  for (const HostWatch& h : what.hosts) {
    if (h.handle == kNoHandle) continue;
    if (h.read) watch(h.handle, readable);
    if (h.write) watch(h.handle, writable);
  }
  if (state_->listen_fd != kNoHandle && what.accept) watch(state_->listen_fd, readable);
  if (state_->wake_fd != kNoHandle) watch(state_->wake_fd, readable);
  WaitResult result;
  timeval wait{0, what.timeout_ms * 1000};
  const int ready = watched > 0 ? ::select(0, &readable, &writable, nullptr, &wait) : 0;
  if (watched == 0) ::Sleep(static_cast<DWORD>(what.timeout_ms));
  if (ready <= 0) return result;
  if (state_->wake_fd != kNoHandle && FD_ISSET(Sock(state_->wake_fd), &readable)) {
    char drain[kWakeDrainBytes];
    while (::recv(Sock(state_->wake_fd), drain, sizeof drain, 0) > 0) {
    }
  }
  for (int i = 0; i < kWatchedHosts; ++i) {
    const HostWatch& h = what.hosts[i];
    result.host_readable[i] = h.handle != kNoHandle && h.read && FD_ISSET(Sock(h.handle), &readable);
  }
  result.accept = state_->listen_fd != kNoHandle && what.accept && FD_ISSET(Sock(state_->listen_fd), &readable);
  return result;
}

int ServerIo::Accept() {
  SOCKET s = ::accept(Sock(state_->listen_fd), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoHandle;
  SetNonBlocking(s);
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one);
  return Fd(s);
}

void ServerIo::Refuse(int handle) {
  ::send(Sock(handle), kBoardInUseRefusal, sizeof kBoardInUseRefusal - 1, 0);
  ::closesocket(Sock(handle));
}

IoResult ServerIo::Read(int handle, bool, uint8_t* buffer, size_t max) {
  const int n = ::recv(Sock(handle), reinterpret_cast<char*>(buffer), static_cast<int>(std::min<size_t>(max, INT_MAX)), 0);
  if (n > 0) return {IoStatus::kMoved, static_cast<size_t>(n)};
  if (n == 0) return {IoStatus::kEnd, 0};
  const int error = ::WSAGetLastError();
  return {error == WSAEWOULDBLOCK || error == WSAEINTR ? IoStatus::kWouldBlock : IoStatus::kFailed, 0};
}

IoResult ServerIo::Write(int handle, bool, const uint8_t* bytes, size_t count) {
  const int n = ::send(Sock(handle), reinterpret_cast<const char*>(bytes), static_cast<int>(std::min<size_t>(count, INT_MAX)), 0);
  if (n > 0) return {IoStatus::kMoved, static_cast<size_t>(n)};
  if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) return {};
  return {IoStatus::kFailed, 0};
}

bool ServerIo::PeerLeaving(int) { return false; }

bool ServerIo::SeesEndBehindUnread() const { return false; }

void ServerIo::Close(int handle) { ::closesocket(Sock(handle)); }

void ServerIo::DiscardPtyUnread() {}

}  // namespace velto::emu
