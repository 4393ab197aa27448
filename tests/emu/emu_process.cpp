// The qd5140-emu child process and raw socket helpers of the server tests.
#include "tests/emu/emu_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/wire.h"

namespace velto::testing {
namespace {

// Bounds each poll, so a silent peer delays the check of the guard time by about one slice at
// most.
constexpr int kPollSliceMs = 10;

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// Stderr goes to a file, so it can be read while the child runs and never blocks it as a full pipe
// would.
EmuProcess::EmuProcess(const std::vector<std::string>& args, const std::filesystem::path& stderr_file)
    : stderr_file_(stderr_file) {
  platform::ChildOptions options;
  options.out = platform::ChildStream::Pipe();
  options.err = platform::ChildStream::File(stderr_file.string());
  child_ = platform::Child::Start(QD5140_EMU_BINARY, args, options);
  // Must come before the pipe is closed below; port() and pty_path() work from this line alone,
  // and later stdout output cannot be read.
  first_line_ = platform::ReadLine(child_.out());
  ::close(child_.TakeOut());
}

int EmuProcess::port() const {
  if (first_line_.rfind("listening on ", 0) != 0) return 0;
  return std::atoi(first_line_.c_str() + first_line_.rfind(':') + 1);
}

std::string EmuProcess::pty_path() const { return first_line_.rfind("pty ", 0) == 0 ? first_line_.substr(4) : ""; }

// Opens the file afresh on each call, so a running child's output so far is returned.
std::string EmuProcess::Stderr() const {
  std::ifstream in(stderr_file_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void EmuProcess::Signal(int signal) { child_.Signal(signal); }

int EmuProcess::Wait(int guard_ms) {
  if (!child_.started()) return -1;
  return child_.WaitFor(guard_ms).Status();
}

Finished RunToEnd(const std::string& binary, const std::vector<std::string>& args, int guard_ms) {
  const platform::Finished run = platform::RunToEnd(binary, args, guard_ms);
  return {run.exit, run.out, run.err};
}

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Returns fewer than count bytes when the guard time runs out, the peer closes or the read fails,
// so callers must check the size.
Bytes ReadBytes(int fd, size_t count, int guard_ms) {
  Bytes got;
  const auto start = std::chrono::steady_clock::now();
  while (got.size() < count && ElapsedMs(start) < guard_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    uint8_t buffer[4096];
    // Capped at what is still wanted, so the bytes of a following answer stay in the socket for
    // the next call.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Nothing is returned only on a time-out, and the bytes read by then are dropped. A read error,
// such as a reset, counts as the end just like a close.
std::optional<Bytes> ReadToEnd(int fd, int guard_ms) {
  Bytes got;
  const auto start = std::chrono::steady_clock::now();
  while (ElapsedMs(start) < guard_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.insert(got.end(), buffer, buffer + n);
  }
  return std::nullopt;
}

Bytes VersionRequest(uint16_t tag) { return Packet(link::cmd::kVersion, tag, {}); }
// The value travels low byte first: 0x1234 is sent as 0x34, 0x12.
Bytes WriteWordRequest(uint8_t reg, uint16_t value, uint16_t tag) {
  return Packet(link::cmd::kSmbWriteWord, tag, {0x16, reg, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}
Bytes ReadWordRequest(uint8_t reg, uint16_t tag) { return Packet(link::cmd::kSmbReadWord, tag, {0x16, reg}); }

}  // namespace velto::testing
