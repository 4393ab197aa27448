// The TCP and pseudo-terminal server of an emulated board.
#include "emu/server.h"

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
#include <chrono>
#include <cstring>

namespace velto::emu {
namespace {

constexpr int kStopLookMs = 20;       // the longest the loop sleeps: how soon it sees `stop`
constexpr int kRoomLookMs = 1;        // how soon a full adapter input buffer is looked at again
constexpr size_t kChunk = 4096;
constexpr size_t kPendingCap = 64 * 1024;  // answers held for one host before its input waits
constexpr int kListenBacklog = 4;
// A USB host says nothing when it closes the adapter: one quiet this long is taken to have gone.
constexpr int kGadgetQuietMs = 1000;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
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

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// At scale 0 the port answers on the server's own thread, inside ReadFrom, and the loop sends what
// is ready after each pass; a paced port's worker answers on its own, so it wakes the loop.
PortOptions WithWake(PortOptions options, int wake_fd) {
  if (options.scale > 0 && wake_fd >= 0) {
    options.on_readable = [wake_fd] {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
    };
  }
  return options;
}

// A host that has closed (or half-closed) its end is on its way out, even while bytes it sent
// wait unread before the end of stream.
bool Leaving(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace

Server::Server(adapter::Adapter& board, PortOptions options, ServerOptions server_options)
    : options_(std::move(server_options)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      port_(std::make_unique<EmulatedPort>(board, WithWake(std::move(options), wake_fd_))) {
  client_.tcp = true;
}

Server::~Server() {
  port_.reset();
  for (int fd : {listen_fd_, client_.fd, pty_.fd, pty_slave_, pty_watch_fd_, wake_fd_, gadget_.fd}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Server::ListenTcp(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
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
  tcp_port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  tcp_loopback_ = IsLoopback(bound);
  SetNonBlocking(fd);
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
  SetNonBlocking(master);
  pty_.fd = master;
  pty_slave_ = slave;
  pty_path_ = name;
  // Opens and closes of the slave after our own tell how many hosts hold it.
  pty_watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (pty_watch_fd_ >= 0 && ::inotify_add_watch(pty_watch_fd_, name, IN_OPEN | IN_CLOSE) < 0) {
    ::close(pty_watch_fd_);
    pty_watch_fd_ = -1;
  }
  return true;
}

bool Server::OpenUsbGadget(const std::string& path, std::string* error) {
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
  gadget_.fd = fd;
  gadget_.reports = true;
  return true;
}

// One host at a time: while a host opens the pty, the slave is exclusive (others get EBUSY; root
// is not kept out, so a second open is also reported).
void Server::WatchPtyOpens() {
  alignas(inotify_event) char events[4096];
  const int before = pty_hosts_;
  for (;;) {
    ssize_t n = ::read(pty_watch_fd_, events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) {
        ++pty_hosts_;
        if (pty_hosts_ == 2) Log(pty_path_ + ": a second host opened the pseudo-terminal; answers go to whichever reads");
      }
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) pty_hosts_ = std::max(0, pty_hosts_ - 1);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if ((before > 0) != (pty_hosts_ > 0)) ::ioctl(pty_slave_, pty_hosts_ > 0 ? TIOCEXCL : TIOCNXCL);
}

void Server::Accept(uint64_t now) {
  // The next host of a script often connects before the server has read the last one's end: it
  // waits in the backlog until that host is done, instead of being refused.
  if (client_.fd >= 0 && (client_.leaving || Leaving(client_.fd))) {
    client_.leaving = true;
    return;
  }
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (client_.fd >= 0) {
    // Taken in and closed at once, so the new host learns at connect time, and the host being
    // served never sees it.
    [[maybe_unused]] ssize_t n = ::send(fd, kBoardInUseRefusal, sizeof kBoardInUseRefusal - 1, MSG_NOSIGNAL);
    ::close(fd);
    ++hosts_refused_;
    Log("refused a TCP host: the board is in use by another");
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  client_ = Host{};
  client_.fd = fd;
  client_.tcp = true;
  client_.last_input_ms = now;
  port_->FlushOutput();  // a new host does not get the last one's answers
}

void Server::CloseClient(const char* why) {
  if (client_.fd < 0) return;
  // Saved before the close: a host that sees the server close finds its work in the state file.
  if (options_.on_host_gone) options_.on_host_gone();
  ::close(client_.fd);
  if (reply_ == &client_) reply_ = nullptr;
  if (client_.pending.size() > client_.pending_at) answer_bytes_dropped_ += client_.pending.size() - client_.pending_at;
  client_ = Host{};
  client_.tcp = true;
  if (why) Log(why);
}

void Server::ReadFrom(Host& host, uint64_t now) {
  if (host.reports) return ReadReports(host, now);
  uint8_t chunk[kChunk];
  const size_t room = std::min(kChunk, port_->InputRoom());
  if (room == 0) return;
  ssize_t n = ::read(host.fd, chunk, room);
  if (n > 0) {
    host.last_input_ms = now;
    reply_ = &host;
    port_->Put(chunk, static_cast<int>(n));
    return;
  }
  if (!host.tcp) return;  // a pty with no host reads EIO; the next host's bytes wake it again
  if (n == 0) {
    host.read_closed = true;  // a half-close: what it sent is still answered
    host.leaving = true;
  } else if (errno != EAGAIN && errno != EINTR) {
    CloseClient(nullptr);
  }
}

// One report at a time, and only while the adapter has room for all it may carry: a full input
// leaves the reports in the node, whose host's writes then wait.
void Server::ReadReports(Host& host, uint64_t now) {
  if (port_->InputRoom() < link::usb::kMaxStreamBytes) return;
  uint8_t report[link::usb::kReportBytes];
  const ssize_t n = ::read(host.fd, report, sizeof report);
  if (n <= 0) return;  // nothing, or no host attached: the next report wakes it again
  std::vector<uint8_t> stream;
  host.cutter.Push(std::span<const uint8_t>(report, static_cast<size_t>(n)), stream);
  host.last_input_ms = now;
  host.active = true;
  reply_ = &host;
  if (!stream.empty()) port_->Put(stream.data(), static_cast<int>(stream.size()));
}

// Answers go out packed 63 bytes to a report, several answers to a report when they wait together.
// A gadget node takes a report whole; a stream stand-in may take part of one, and gets the rest next.
void Server::FlushReports(Host& host, uint64_t now) {
  for (;;) {
    if (host.report_at == host.report.size()) {
      if (host.pending_at == host.pending.size()) return;
      host.pending_at += link::usb::PackReport(std::span<const uint8_t>(host.pending).subspan(host.pending_at), host.report);
      host.report_at = 0;
    }
    const ssize_t n = ::write(host.fd, host.report.data() + host.report_at, host.report.size() - host.report_at);
    if (n > 0) {
      host.report_at += static_cast<size_t>(n);
      host.stalled_since_ms = now;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;  // the host has not taken the last one
    host.pending_at = host.pending.size();  // no host configured (ESHUTDOWN): nobody to answer
    host.report_at = host.report.size();
    return;
  }
}

void Server::Flush(Host& host, uint64_t now) {
  if (host.fd >= 0 && host.reports) return FlushReports(host, now);
  while (host.fd >= 0 && host.pending_at < host.pending.size()) {
    const uint8_t* bytes = host.pending.data() + host.pending_at;
    const size_t count = host.pending.size() - host.pending_at;
    ssize_t n = host.tcp ? ::send(host.fd, bytes, count, MSG_NOSIGNAL) : ::write(host.fd, bytes, count);
    if (n > 0) {
      host.pending_at += static_cast<size_t>(n);
      host.stalled_since_ms = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (host.tcp) {
      CloseClient(nullptr);  // the host has gone
    } else {
      host.pending_at = host.pending.size();  // no host on the pty: nobody to answer
    }
    return;
  }
}

void Server::DropStalled(Host& host, uint64_t now) {
  if (host.fd < 0 || host.pending_at == host.pending.size()) return;
  if (now - host.stalled_since_ms < static_cast<uint64_t>(options_.write_stall_ms)) return;
  const size_t dropped = host.pending.size() - host.pending_at;
  answer_bytes_dropped_ += dropped;
  host.pending.clear();
  host.pending_at = 0;
  if (!host.tcp && !host.reports) ::tcflush(pty_slave_, TCIFLUSH);  // and what waits unread in the host's tty
  Log(std::string(host.tcp ? "the TCP host" : host.reports ? "the USB host" : "the pty host") + " took no answers for " +
      std::to_string(options_.write_stall_ms) + " ms: dropped " + std::to_string(dropped) + " bytes (" +
      std::to_string(answer_bytes_dropped_.load()) + " in all)");
}

void Server::Run(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    // A gadget takes a report only when there is room for all it may carry.
    const bool room = port_->InputRoom() >= (gadget_.fd >= 0 ? link::usb::kMaxStreamBytes : 1);
    auto wants_input = [&](const Host& h) { return room && !h.read_closed && h.pending.size() - h.pending_at < kPendingCap; };
    std::vector<pollfd> fds;
    for (Host* h : {&client_, &pty_, &gadget_}) {
      if (h->fd < 0) continue;
      const short events = static_cast<short>((wants_input(*h) ? POLLIN : 0) |
                                              (h->pending_at < h->pending.size() || h->report_at < h->report.size() ? POLLOUT : 0));
      // A pty with no host open reports a hang-up on every poll: look at it only for real work.
      if (events != 0 || h->tcp) fds.push_back({h->fd, events, 0});
    }
    // After the hosts, so a host's end is seen before a new host is judged; not while the host
    // is leaving, whose successor waits in the backlog.
    if (listen_fd_ >= 0 && !(client_.fd >= 0 && client_.leaving)) fds.push_back({listen_fd_, POLLIN, 0});
    if (wake_fd_ >= 0) fds.push_back({wake_fd_, POLLIN, 0});
    if (pty_watch_fd_ >= 0) fds.push_back({pty_watch_fd_, POLLIN, 0});
    if (options_.stop_fd >= 0) fds.push_back({options_.stop_fd, POLLIN, 0});
    // Nothing pending: sleep until a host or the worker wakes the loop; a held answer: until it
    // falls due; a full adapter input: a moment.
    int timeout = kStopLookMs;
    if (const int due_ms = port_->MsUntilReadable(); due_ms >= 0) timeout = std::min(timeout, due_ms);
    if (!room) timeout = std::min(timeout, kRoomLookMs);
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    const uint64_t after = NowMs();
    for (const pollfd& p : ready > 0 ? fds : std::vector<pollfd>{}) {
      if (!(p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
      if (p.fd == options_.stop_fd) {
        return;
      } else if (p.fd == wake_fd_) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
      } else if (p.fd == pty_watch_fd_) {
        WatchPtyOpens();
      } else if (p.fd == listen_fd_) {
        Accept(after);
      } else {
        Host& host = p.fd == client_.fd ? client_ : p.fd == gadget_.fd ? gadget_ : pty_;
        if (host.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) && wants_input(host)) ReadFrom(host, after);
      }
    }
    std::vector<uint8_t> packet;
    while (port_->TakeReady(packet)) {
      if (Host* host = ReplyHost()) Queue(*host, packet, after);
    }
    for (Host* h : {&client_, &pty_, &gadget_}) {
      Flush(*h, after);
      DropStalled(*h, after);
    }
    if (gadget_.active && after - gadget_.last_input_ms >= static_cast<uint64_t>(kGadgetQuietMs) && port_->Idle()) {
      gadget_.active = false;
      if (options_.on_host_gone) options_.on_host_gone();  // saved, as after a TCP host
    }
    if (client_.fd >= 0 && client_.read_closed && client_.pending_at == client_.pending.size() && port_->Idle()) {
      CloseClient(nullptr);  // a half-closed host has had every answer
    } else if (client_.fd >= 0 && options_.idle_timeout_ms > 0 &&
               after - client_.last_input_ms >= static_cast<uint64_t>(options_.idle_timeout_ms)) {
      CloseClient(("dropped the TCP host: it sent nothing for " + std::to_string(options_.idle_timeout_ms) + " ms").c_str());
    }
  }
}

}  // namespace velto::emu
