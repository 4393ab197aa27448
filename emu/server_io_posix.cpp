// The server's system calls on POSIX: poll over the hosts (TCP, the pty, a USB gadget node), the
// listening socket, an eventfd the paced port's worker signals, the stop descriptor and an inotify
// watch on the pty's slave, which tells how many hosts hold it (the slave is taken exclusively
// while one does).
#include "emu/server_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "emu/socket_address.h"
#include "emu/server.h"

namespace velto::emu {
namespace {

constexpr int kListenBacklog = 4;
constexpr size_t kInotifyBytes = 4096;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct ServerIo::State {
  int stop_fd = -1;
  std::function<void(const std::string&)> log;
  int wake_fd = -1;        // an eventfd the port's worker signals when answers are ready
  int listen_fd = -1;
  int pty_slave = -1;      // held open so the master never sees a hang-up between host sessions
  int pty_watch_fd = -1;   // inotify on the slave: how many hosts have it open
  int pty_hosts = 0;
  std::string pty_path;

  void WatchPtyOpens();
};

// One host at a time: while a host opens the pty, the slave is exclusive (others get EBUSY; root
// is not kept out, so a second open is also reported).
void ServerIo::State::WatchPtyOpens() {
  alignas(inotify_event) char events[kInotifyBytes];
  const int before = pty_hosts;
  for (;;) {
    ssize_t n = ::read(pty_watch_fd, events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) {
        ++pty_hosts;
        if (pty_hosts == 2) log(pty_path + ": a second host opened the pseudo-terminal; answers go to whichever reads");
      }
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) pty_hosts = std::max(0, pty_hosts - 1);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if ((before > 0) != (pty_hosts > 0)) ::ioctl(pty_slave, pty_hosts > 0 ? TIOCEXCL : TIOCNXCL);
}

ServerIo::ServerIo(int stop_fd, std::function<void(const std::string&)> log) : state_(std::make_unique<State>()) {
  state_->stop_fd = stop_fd;
  state_->log = std::move(log);
  state_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ServerIo::~ServerIo() {
  for (int* fd : {&state_->listen_fd, &state_->pty_slave, &state_->pty_watch_fd, &state_->wake_fd}) CloseFd(*fd);
}

std::function<void()> ServerIo::Waker() {
  const int wake_fd = state_->wake_fd;
  if (wake_fd < 0) return nullptr;
  return [wake_fd] {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  };
}

bool ServerIo::Listen(const std::string& host, int port, int& bound_port, bool& loopback, std::string* error) {
  const addrinfo hints = ListenHints();
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    if (error) *error = host + ": " + ::gai_strerror(rc);
    return false;
  }
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  int one = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0;
  ::freeaddrinfo(found);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return Fail(error, "cannot listen on " + host + ":" + service);
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  bound_port = PortOfAddress(bound);
  loopback = IsLoopbackAddress(bound);
  SetNonBlocking(fd);
  state_->listen_fd = fd;
  return true;
}

bool ServerIo::OpenPty(int& master_out, std::string& slave_path, std::string* error) {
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
  SetNonBlocking(master);
  master_out = master;
  state_->pty_slave = slave;
  state_->pty_path = slave_path = name;
  // Opens and closes of the slave after our own tell how many hosts hold it.
  int& watch = state_->pty_watch_fd;
  watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0 && ::inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) CloseFd(watch);
  return true;
}

bool ServerIo::OpenUsbGadget(const std::string& path, int& node, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(error, "cannot open the gadget node " + path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (held && error) *error = path + ": another server serves this gadget";
    return held ? false : Fail(error, "cannot lock " + path);
  }
  // A stand-in for the node that is a terminal (a test bed's pseudo-terminal) passes bytes as they are.
  if (termios tio{}; ::isatty(fd) && ::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  node = fd;
  return true;
}

WaitResult ServerIo::Wait(const WaitFor& what) {
  std::vector<pollfd> fds;
  int host_at[kWatchedHosts];
  for (int i = 0; i < kWatchedHosts; ++i) {
    host_at[i] = -1;
    const HostWatch& h = what.hosts[i];
    if (h.handle == kNoHandle) continue;
    const short events = static_cast<short>((h.read ? POLLIN : 0) | (h.write ? POLLOUT : 0));
    // A pty with no host open reports a hang-up on every poll: look at it only for real work.
    if (events == 0 && !h.tcp) continue;
    host_at[i] = static_cast<int>(fds.size());
    fds.push_back({h.handle, events, 0});
  }
  auto add = [&fds](int fd, bool wanted) {
    if (fd < 0 || !wanted) return -1;
    fds.push_back({fd, POLLIN, 0});
    return static_cast<int>(fds.size()) - 1;
  };
  const int listen_at = add(state_->listen_fd, what.accept);
  const int wake_at = add(state_->wake_fd, true);
  const int watch_at = add(state_->pty_watch_fd, true);
  const int stop_at = add(state_->stop_fd, true);
  WaitResult result;
  if (::poll(fds.data(), fds.size(), what.timeout_ms) <= 0) return result;
  auto fired = [&fds](int at, short mask) { return at >= 0 && (fds[static_cast<size_t>(at)].revents & mask) != 0; };
  constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
  for (int i = 0; i < kWatchedHosts; ++i) result.host_readable[i] = fired(host_at[i], kReadable);
  result.accept = fired(listen_at, kReadable);
  result.stop = fired(stop_at, kReadable);
  if (fired(wake_at, kReadable)) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(state_->wake_fd, &count, sizeof count);
  }
  if (fired(watch_at, kReadable)) state_->WatchPtyOpens();
  return result;
}

int ServerIo::Accept() {
  const int fd = ::accept4(state_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return kNoHandle;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void ServerIo::Refuse(int handle) {
  [[maybe_unused]] ssize_t n = ::send(handle, kBoardInUseRefusal, sizeof kBoardInUseRefusal - 1, MSG_NOSIGNAL);
  ::close(handle);
}

IoResult ServerIo::Read(int handle, bool tcp, uint8_t* buffer, size_t max) {
  const ssize_t n = ::read(handle, buffer, max);
  if (n > 0) return {IoStatus::kMoved, static_cast<size_t>(n)};
  if (!tcp) return {};  // a pty with no host reads EIO; the next host's bytes wake it again
  if (n == 0) return {IoStatus::kEnd, 0};
  return {errno == EAGAIN || errno == EINTR ? IoStatus::kWouldBlock : IoStatus::kFailed, 0};
}

IoResult ServerIo::Write(int handle, bool tcp, const uint8_t* bytes, size_t count) {
  for (;;) {
    const ssize_t n = tcp ? ::send(handle, bytes, count, MSG_NOSIGNAL) : ::write(handle, bytes, count);
    if (n > 0) return {IoStatus::kMoved, static_cast<size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    return {IoStatus::kFailed, 0};
  }
}

// POLLRDHUP shows a host's close or half-close even behind bytes not yet read.
bool ServerIo::PeerLeaving(int handle) {
  pollfd p{handle, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

bool ServerIo::SeesEndBehindUnread() const { return true; }

void ServerIo::Close(int handle) { ::close(handle); }

void ServerIo::DiscardPtyUnread() {
  if (state_->pty_slave >= 0) ::tcflush(state_->pty_slave, TCIFLUSH);
}

}  // namespace velto::emu
