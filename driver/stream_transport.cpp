// Byte-stream transports over a file descriptor: a TCP connection and a serial tty in raw mode.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "driver/board_name.h"
#include "driver/server_refusal.h"
#include "driver/transport.h"
#include "emu/server.h"

namespace velto::driver {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kWriteStallMs = 2000;  // a peer that takes nothing this long has gone
// How long a host's close waits for the server to close its end (kept within a second or two: a
// server that never closes costs each close this much).
constexpr int kServerCloseWaitMs = 2000;
constexpr size_t kCloseScratchBytes = 4096;
// An adapter server that serves another host takes a new connection in and closes it at once
// (after a short refusal line); a server that will serve says nothing until asked. This is how
// long an open looks for such a refusal.
constexpr int kRefusalLookMs = 100;

enum class FdKind { kSocket, kTty };

// The termios speed of a line rate the board names accept; B0 for any other.
speed_t SpeedOf(int baud) {
  struct Speed {
    int baud;
    speed_t speed;
  };
  static constexpr Speed kSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},   {9600, B9600},
                                      {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
                                      {230400, B230400}, {460800, B460800}, {921600, B921600}};
  static_assert(std::size(kSpeeds) == std::size(kSerialBauds), "a speed for every rate a board name accepts");
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.speed;
  }
  return B0;
}

class FdTransport : public Transport {
 public:
  FdTransport(int fd, FdKind kind) : fd_(fd), kind_(kind) {}
  ~FdTransport() override { Close(); }

  int Write(const uint8_t* bytes, int count) override {
    int done = 0;
    while (fd_ >= 0 && !failed_ && done < count) {
      ssize_t n = Send(bytes + done, static_cast<size_t>(count - done));
      if (n > 0) {
        done += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, kWriteStallMs) > 0) continue;
        break;
      }
      failed_ = true;  // the peer has gone (EPIPE, ECONNRESET, EIO of a hung-up tty)
    }
    return done;
  }

  int ReadAvailable(uint8_t* buffer, int max) override {
    if (fd_ < 0 || failed_) return -1;
    if (const int held = refusal_.Backlog(buffer, max); held > 0) return held;
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(max));
    if (n > 0) return kind_ == FdKind::kSocket ? refusal_.Pass(buffer, static_cast<int>(n), max) : static_cast<int>(n);
    if (n == 0 && kind_ == FdKind::kTty) return 0;  // a raw tty with VMIN 0 reads 0 when nothing waits
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // End of stream or a hard error: the adapter is gone, or its server never served this host.
    if (kind_ == FdKind::kSocket) refusal_.NoteEnd();
    failed_ = true;
    return -1;
  }

  void WaitReadable(uint64_t wall_us) override {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>((wall_us + 999) / 1000));
  }

  void FlushTransmit() override {
    if (fd_ >= 0 && kind_ == FdKind::kTty) ::tcflush(fd_, TCOFLUSH);
  }
  // What a flush drops still passes the refusal filter: a refusal that arrives just before the
  // first request's flush is the answer to the open.
  void FlushReceive() override {
    if (fd_ < 0) return;
    if (kind_ == FdKind::kTty) ::tcflush(fd_, TCIFLUSH);
    uint8_t scratch[256];
    ssize_t n;
    while ((n = ::read(fd_, scratch, sizeof scratch)) > 0) {
      if (kind_ == FdKind::kSocket) refusal_.Pass(scratch, static_cast<int>(n), sizeof scratch);
    }
    refusal_.DropBacklog();
  }
  std::string TakeBusMessage() override { return refusal_.TakeMessage(); }
  // The number is forgotten with the close: another file may get it next, and nothing here may
  // touch that file.
  int Close() override {
    if (fd_ >= 0 && kind_ == FdKind::kTty) ::ioctl(fd_, TIOCNXCL);  // the next host may open it
    if (fd_ >= 0 && kind_ == FdKind::kSocket) AwaitServerClose();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return VELTOUSB_OK;
  }

 private:
  // A socket whose peer has gone must fail the send, not raise SIGPIPE in the host program.
  ssize_t Send(const uint8_t* bytes, size_t count) {
    if (kind_ == FdKind::kSocket) return ::send(fd_, bytes, count, MSG_NOSIGNAL);
    return ::write(fd_, bytes, count);
  }

  // An adapter server saves what a host did before it closes the host's connection (qd5140-emu
  // does): the host says it has finished (a half-close) and waits, briefly, for that close,
  // dropping answers that still come. A caller that ends the server once the host has returned
  // then loses nothing the host was told was done.
  void AwaitServerClose() {
    if (failed_ || ::shutdown(fd_, SHUT_WR) != 0) return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kServerCloseWaitMs);
    uint8_t scratch[kCloseScratchBytes];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      const ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;  // closed
    }
  }

  int fd_;
  FdKind kind_;
  std::atomic<bool> failed_{false};  // set by either side, each under its own lock
  RefusalFilter refusal_;  // fed by the receive side
};

// -1 with the system's error in `error` when the connection is not made.
int ConnectWithTimeout(const addrinfo* ai, int& error) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    const int ready = ::poll(&p, 1, kConnectTimeoutMs);
    if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      error = ready == 0 ? ETIMEDOUT : err != 0 ? err : errno;
      ::close(fd);
      return -1;
    }
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // packets go out as they are put
  return fd;
}

enum class FirstWord { kNone, kInUse, kClosed };

// What the server says before anything was asked: nothing (it serves), its refusal line (it serves
// another host), or an end or a reset (it went away: no board, not a board in use).
FirstWord FirstWordOfServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kRefusalLookMs) <= 0) return FirstWord::kNone;
  char peek[sizeof emu::kBoardInUseRefusal];
  const ssize_t n = ::recv(fd, peek, sizeof peek - 1, MSG_PEEK);
  if (n == 0) return FirstWord::kClosed;
  if (n < 0) return errno == EAGAIN || errno == EINTR ? FirstWord::kNone : FirstWord::kClosed;
  const std::string_view refusal(emu::kBoardInUseRefusal);
  const bool refused = refusal.substr(0, static_cast<size_t>(n)) == std::string_view(peek, static_cast<size_t>(n));
  return refused ? FirstWord::kInUse : FirstWord::kNone;
}

}  // namespace

std::unique_ptr<Transport> OpenTcpTransport(const std::string& host, const std::string& port, int& result,
                                            std::string& reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  result = VELTOUSB_CANNOT_CONNECT;
  if (const int looked_up = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); looked_up != 0) {
    reason = "cannot find host '" + host + "': " + ::gai_strerror(looked_up);
    return nullptr;
  }
  int fd = -1;
  int error = 0;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = ConnectWithTimeout(ai, error);
  ::freeaddrinfo(found);
  if (fd < 0) {
    reason = std::string("cannot connect: ") + std::strerror(error);
    return nullptr;
  }
  if (const FirstWord word = FirstWordOfServer(fd); word != FirstWord::kNone) {
    ::close(fd);
    result = word == FirstWord::kInUse ? VELTOUSB_IN_USE : VELTOUSB_CANNOT_CONNECT;
    reason = word == FirstWord::kInUse ? "board in use: its server serves another host"
                                       : "cannot connect: the server closed the connection before serving";
    return nullptr;
  }
  result = VELTOUSB_OK;
  return std::make_unique<FdTransport>(fd, FdKind::kSocket);
}

std::unique_ptr<Transport> OpenSerialTransport(const std::string& path, int& result, std::string& reason, int baud) {
  result = VELTOUSB_CANNOT_CONNECT;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) result = VELTOUSB_IN_USE;  // held by another process in exclusive mode
    reason = result == VELTOUSB_IN_USE ? "board in use: another program holds the tty"
                                       : std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  // One host at a time: a second one would steal half of every answer. The lock is seen by every
  // host of this library (root too); TIOCEXCL also keeps other programs from opening the tty.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) result = VELTOUSB_IN_USE;
    reason = result == VELTOUSB_IN_USE ? "board in use: another host holds the tty"
                                       : std::string("cannot lock: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    reason = std::string("not a serial port: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  ::cfmakeraw(&tio);  // no echo, no line editing, no translation: packets pass as bytes
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (baud != 0) {
    const speed_t speed = SpeedOf(baud);
    if (speed == B0 || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
      reason = "cannot set the line speed to " + std::to_string(baud) + " baud";
      ::close(fd);
      return nullptr;
    }
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    reason = std::string("cannot set raw mode: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  result = VELTOUSB_OK;
  return std::make_unique<FdTransport>(fd, FdKind::kTty);
}

}  // namespace velto::driver
