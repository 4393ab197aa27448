// The TCP and pseudo-terminal server of an emulated board.
#include "emu/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velto::emu {
namespace {

constexpr int kStopLookMs = 20;  // the longest the loop sleeps: how soon it sees `stop`
constexpr int kChunk = 4096;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

void WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// At scale 0 the port answers on the server's own thread, inside Pump, and the loop sends what is
// ready after each pump; a paced port's worker answers on its own, so it wakes the loop.
PortOptions WithWake(PortOptions options, int wake_fd) {
  if (options.scale > 0 && wake_fd >= 0) {
    options.on_readable = [wake_fd] {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
    };
  }
  return options;
}

}  // namespace

Server::Server(Board& board, PortOptions options)
    : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      port_(std::make_unique<EmulatedPort>(board, WithWake(std::move(options), wake_fd_))) {}

Server::~Server() {
  port_.reset();
  for (int fd : {listen_fd_, client_fd_, pty_master_, pty_slave_, wake_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Server::ListenTcp(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    if (error) *error = host + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 4) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return Fail(error, "cannot listen on " + host + ":" + service);
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  tcp_port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  listen_fd_ = fd;
  return true;
}

bool Server::OpenPty(std::string* error) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    return Fail(error, "cannot open a pseudo-terminal");
  }
  const char* name = ::ptsname(master);
  int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios tio{};
  if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
    ::close(master);
    if (slave >= 0) ::close(slave);
    return Fail(error, "cannot set up the pseudo-terminal");
  }
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  pty_master_ = master;
  pty_slave_ = slave;
  pty_path_ = name;
  return true;
}

void Server::SendReady(int fd) {
  std::vector<uint8_t> packet;
  while (port_->TakeReady(packet)) {
    if (fd >= 0) WriteAll(fd, packet.data(), packet.size());
  }
}

void Server::Pump(int from_fd, int& reply_fd) {
  uint8_t chunk[kChunk];
  ssize_t n = ::read(from_fd, chunk, sizeof chunk);
  if (n > 0) {
    reply_fd = from_fd;
    port_->Put(chunk, static_cast<int>(n));
  } else if (from_fd == client_fd_ && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
    ::close(client_fd_);  // the host went away; the board waits for the next one
    client_fd_ = -1;
    if (reply_fd == from_fd) reply_fd = -1;
  }
}

void Server::Run(const std::atomic<bool>& stop) {
  int reply_fd = -1;
  while (!stop.load()) {
    std::vector<pollfd> fds;
    if (listen_fd_ >= 0 && client_fd_ < 0) fds.push_back({listen_fd_, POLLIN, 0});
    if (client_fd_ >= 0) fds.push_back({client_fd_, POLLIN, 0});
    if (pty_master_ >= 0) fds.push_back({pty_master_, POLLIN, 0});
    if (wake_fd_ >= 0) fds.push_back({wake_fd_, POLLIN, 0});
    // Nothing pending: sleep until a host or the worker wakes the loop; a held answer: until it
    // falls due.
    const int due_ms = port_->MsUntilReadable();
    ::poll(fds.data(), fds.size(), due_ms >= 0 ? std::min(due_ms, kStopLookMs) : kStopLookMs);
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (p.fd == wake_fd_) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
      } else if (p.fd == listen_fd_) {
        client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        int one = 1;
        if (client_fd_ >= 0) ::setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        port_->FlushOutput();  // a new host does not get the last one's answers
      } else {
        Pump(p.fd, reply_fd);
      }
    }
    SendReady(reply_fd);
  }
}

}  // namespace velto::emu
