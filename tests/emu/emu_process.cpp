// The qd5140-emu child process and raw socket helpers of the server tests.
#include "tests/emu/emu_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/wire.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the child
// gets the test's own environment.
extern char** environ;

namespace velto::testing {
namespace {

// The longest single wait in the loops below. They look at their guard time between slices, so a
// guard is overrun by little more than one slice.
constexpr int kPollSliceMs = 10;

// Uses the steady clock, so a change of the system time can neither cut a guard short nor stretch
// it.
int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The exit code of a wait status, or 128 + the signal that ended the process.
int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// argv for posix_spawn: `binary` first, then `args`; the strings live in `all`.
std::vector<char*> Argv(const std::string& binary, const std::vector<std::string>& args, std::vector<std::string>& all) {
  // All strings are in place before a pointer is taken: a vector that grows moves its strings, and
  // the pointers would dangle. For the same reason the caller keeps `all` alive and unchanged
  // until the spawn is done.
  all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  // The argument list must end in a null pointer, which is how the new program finds its end.
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// Returns once the child's first line has been read or its output has ended, so port() and
// pty_path() can be asked right after construction.
EmuProcess::EmuProcess(const std::vector<std::string>& args, const std::filesystem::path& stderr_file)
    : stderr_file_(stderr_file) {
  int out[2];
  if (::pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // A file needs no reader, so the child cannot block on a full stderr pipe, and Stderr() can look
  // into it while the child still runs.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all;
  std::vector<char*> argv = Argv(QD5140_EMU_BINARY, args, all);
  // posix_spawn returns an error number and may leave the pid unspecified on failure, so it is set
  // to -1, which the other methods take as no child.
  if (posix_spawn(&pid_, QD5140_EMU_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Reads byte by byte up to the newline, which is not stored. A child that ends without one
  // leaves whatever it had printed.
  char c;
  while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
  ::close(out[0]);
}

EmuProcess::~EmuProcess() {
  // Wait sets pid_ to -1 once the child is reaped, so a number the system may have given to
  // another process is not killed here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int EmuProcess::port() const {
  if (first_line_.rfind("listening on ", 0) != 0) return 0;
  return std::atoi(first_line_.c_str() + first_line_.rfind(':') + 1);
}

// Drops the four characters of the prefix: "pty /dev/pts/3" gives /dev/pts/3. Any other first line
// gives an empty path.
std::string EmuProcess::pty_path() const { return first_line_.rfind("pty ", 0) == 0 ? first_line_.substr(4) : ""; }

// Reads the file anew on each call, so while the child runs this is only what it has written so
// far.
std::string EmuProcess::Stderr() const {
  std::ifstream in(stderr_file_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void EmuProcess::Signal(int signal) {
  // The check matters: kill with -1 would signal every process the test is allowed to reach.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Gives the exit code, or 128 plus the signal, so a child ended by SIGTERM gives 143. It gives -1
// if there is no child, if it was already waited for, or if it had to be killed after guard_ms.
int EmuProcess::Wait(int guard_ms) {
  if (pid_ <= 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (ElapsedMs(start) > guard_ms) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
  }
  pid_ = -1;
  return ExitOf(status);
}

Finished RunToEnd(const std::string& binary, const std::vector<std::string>& args, int guard_ms) {
  Finished finished;
  int out[2];
  int err[2];
  if (::pipe(out) != 0) return finished;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return finished;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The actions run in the order they were added, so the pipe ends are closed only after stdout
  // and stderr have been duplicated from them.
  for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> all;
  std::vector<char*> argv = Argv(binary, args, all);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes at once, so a program that fills one while the test waits on the other goes on.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&finished.out, &finished.err};
  const auto start = std::chrono::steady_clock::now();
  // Counts the pipes that have not reached their end. After a failed spawn it is 0 and the loop is
  // skipped.
  int open = pid > 0 ? 2 : 0;
  while (open > 0 && ElapsedMs(start) < guard_ms) {
    if (::poll(fds, 2, kPollSliceMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: a closed pipe may report just a hang-up, and the read
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      fds[i].fd = -1;  // the end of this pipe: poll ignores it from now on
      --open;
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  if (pid <= 0) return finished;
  // Pipes still open here mean the guard ran out. The kill comes before waitpid, which would
  // otherwise wait for the program without limit.
  if (open > 0) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  finished.exit = open > 0 ? -1 : ExitOf(status);
  return finished;
}

// send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into a false result instead of a SIGPIPE that would end the test.
bool SendAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The result is shorter than count if the peer closes or the guard runs out, so callers have to
// check its size.
Bytes ReadBytes(int fd, size_t count, int guard_ms) {
  Bytes got;
  const auto start = std::chrono::steady_clock::now();
  while (got.size() < count && ElapsedMs(start) < guard_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    uint8_t buffer[4096];
    // Never asks for more than is still missing, so bytes of a following answer stay in the socket
    // for the next read.
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// An empty result means the peer closed without sending; nullopt means it had not closed within
// guard_ms, and what had arrived is dropped.
std::optional<Bytes> ReadToEnd(int fd, int guard_ms) {
  Bytes got;
  const auto start = std::chrono::steady_clock::now();
  while (ElapsedMs(start) < guard_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    uint8_t buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read error, such as a reset connection, counts as the end too.
    if (n <= 0) return got;
    got.insert(got.end(), buffer, buffer + n);
  }
  return std::nullopt;
}

Bytes VersionRequest(uint16_t tag) { return Packet(link::cmd::kVersion, tag, {}); }
Bytes WriteWordRequest(uint8_t reg, uint16_t value, uint16_t tag) {
  // The value goes low byte first: 0x1234 is sent as 34 12.
  return Packet(link::cmd::kSmbWriteWord, tag, {0x16, reg, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}
Bytes ReadWordRequest(uint8_t reg, uint16_t tag) { return Packet(link::cmd::kSmbReadWord, tag, {0x16, reg}); }

}  // namespace velto::testing
