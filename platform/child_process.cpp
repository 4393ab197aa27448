// Child processes over posix_spawn, fork, pipes, poll and waitpid.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace velto::platform {
namespace {

constexpr char kNullDevice[] = "/dev/null";
constexpr int kPollSliceMs = 10;
constexpr mode_t kCreatedFileMode = 0644;
constexpr size_t kReadChunk = 4096;

constexpr double kMicrosPerSecond = 1e6;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / kMicrosPerSecond; }

ChildExit ExitOf(int status, const rusage& usage) {
  ChildExit exit;
  exit.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (WIFEXITED(status)) {
    exit.exited = true;
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int Take(int& fd) { return std::exchange(fd, -1); }

// A pipe whose both ends are close-on-exec and from kFirstPrivateFd up; false with errno set. A
// descriptor limit at or below kFirstPrivateFd is the process running out of descriptors
// (EMFILE), not the bad argument F_DUPFD calls it.
bool PrivatePipe(int fds[2]) {
  int raw[2];
  if (::pipe(raw) != 0) return false;
  int why = 0;
  for (int i = 0; i < 2; ++i) {
    fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, kFirstPrivateFd);
    if (fds[i] < 0 && why == 0) why = errno == EINVAL ? EMFILE : errno;
    ::close(raw[i]);
  }
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  for (int i = 0; i < 2; ++i) CloseFd(fds[i]);
  errno = why;
  return false;
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// The spawn's file actions and the pipes they need; the parent's ends are handed out, the
// child's closed once the child has them.
class Plumbing {
 public:
  Plumbing() { posix_spawn_file_actions_init(&actions_); }
  ~Plumbing() {
    posix_spawn_file_actions_destroy(&actions_);
    for (int& fd : child_ends_) CloseFd(fd);
    for (int* fd : parent_ends_) CloseFd(*fd);
  }
  Plumbing(const Plumbing&) = delete;
  Plumbing& operator=(const Plumbing&) = delete;

  // Connects descriptor `target` of the child as `stream` says; `parent_end` receives a pipe's
  // other end. False (errno set) when a pipe could not be made.
  bool Connect(const ChildStream& stream, int target, bool child_reads, int* parent_end) {
    switch (stream.kind) {
      case ChildStream::Kind::kInherit: return true;
      case ChildStream::Kind::kNull:
        posix_spawn_file_actions_addopen(&actions_, target, kNullDevice, child_reads ? O_RDONLY : O_WRONLY, 0);
        return true;
      case ChildStream::Kind::kFile:
        posix_spawn_file_actions_addopen(&actions_, target, stream.path.c_str(),
                                         child_reads ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, kCreatedFileMode);
        return true;
      case ChildStream::Kind::kPipe: break;
    }
    int fds[2];
    if (!PrivatePipe(fds)) return false;
    const int child_end = child_reads ? fds[0] : fds[1];
    *parent_end = child_reads ? fds[1] : fds[0];
    child_ends_.push_back(child_end);
    parent_ends_.push_back(parent_end);
    posix_spawn_file_actions_adddup2(&actions_, child_end, target);
    return true;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  // The spawn succeeded: the parent keeps its ends.
  void Keep() { parent_ends_.clear(); }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<int> child_ends_;
  std::vector<int*> parent_ends_;
};

}  // namespace

Child Child::Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options,
                   std::string* error) {
  Child child;
  child.pipes_.assign(options.output_pipes_at.size(), -1);
  {
    Plumbing plumbing;
    bool plumbed = plumbing.Connect(options.in, STDIN_FILENO, true, &child.in_) &&
                   plumbing.Connect(options.out, STDOUT_FILENO, false, &child.out_) &&
                   plumbing.Connect(options.err, STDERR_FILENO, false, &child.err_);
    for (size_t i = 0; plumbed && i < options.output_pipes_at.size(); ++i) {
      plumbed = plumbing.Connect(ChildStream::Pipe(), options.output_pipes_at[i], false, &child.pipes_[i]);
    }
    if (!plumbed) {
      if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return child;
    }
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.default_interrupt) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGINT);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), plumbing.actions(), &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      if (error) *error = "cannot start " + program + ": " + std::strerror(spawned);
      return child;
    }
    plumbing.Keep();
    child.pid_ = pid;
  }
  return child;
}

Child Child::Fork(const std::function<int()>& body) {
  Child child;
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  child.pid_ = pid;
  return child;
}

Child::~Child() {
  if (started() && !ended_) Kill();
  CloseAll();
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  if (started() && !ended_) Kill();
  CloseAll();
  pid_ = std::exchange(other.pid_, -1);
  ended_ = std::exchange(other.ended_, false);
  exit_ = other.exit_;
  in_ = Take(other.in_);
  out_ = Take(other.out_);
  err_ = Take(other.err_);
  pipes_ = std::move(other.pipes_);
  other.pipes_.clear();
  return *this;
}

void Child::CloseAll() {
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
  for (int& fd : pipes_) CloseFd(fd);
}

int Child::TakeOut() { return Take(out_); }
int Child::TakeErr() { return Take(err_); }
int Child::TakeOutputPipe(size_t i) { return i < pipes_.size() ? Take(pipes_[i]) : -1; }
void Child::CloseIn() { CloseFd(in_); }

void Child::Signal(int signal) const {
  if (started() && !ended_) ::kill(pid_, signal);
}

ChildExit Child::Wait() {
  if (!started()) return {};
  if (!ended_) {
    exit_ = WaitForPid(pid_);
    ended_ = true;
  }
  return exit_;
}

bool Child::Poll(ChildExit& exit) {
  if (!started()) return false;
  if (!ended_) {
    int status = 0;
    rusage usage{};
    pid_t got;
    while ((got = ::wait4(pid_, &status, WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    if (got != pid_) return false;
    exit_ = ExitOf(status, usage);
    ended_ = true;
  }
  exit = exit_;
  return true;
}

ChildExit Child::WaitFor(int guard_ms) {
  const auto start = std::chrono::steady_clock::now();
  ChildExit exit;
  while (started() && !Poll(exit)) {
    if (ElapsedMs(start) > guard_ms) {
      Kill();
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
  }
  return exit;
}

void Child::Kill() {
  if (!started() || ended_) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

pid_t Child::Release() {
  CloseAll();
  ended_ = true;
  return std::exchange(pid_, -1);
}

ChildExit WaitForPid(pid_t pid) {
  int status = 0;
  rusage usage{};
  pid_t got;
  while ((got = ::wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  return got == pid ? ExitOf(status, usage) : ChildExit{};
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (fd >= 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

Finished RunToEnd(const std::string& program, const std::vector<std::string>& args, int guard_ms, ChildStream in) {
  Finished finished;
  ChildOptions options;
  options.in = std::move(in);
  options.out = ChildStream::Pipe();
  options.err = ChildStream::Pipe();
  Child child = Child::Start(program, args, options);
  if (!child.started()) return finished;
  pollfd fds[2] = {{child.out(), POLLIN, 0}, {child.err(), POLLIN, 0}};
  std::string* texts[2] = {&finished.out, &finished.err};
  const auto start = std::chrono::steady_clock::now();
  int open = 2;
  while (open > 0 && ElapsedMs(start) < guard_ms) {
    if (::poll(fds, 2, kPollSliceMs) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[kReadChunk];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      fds[i].fd = -1;  // the end of this pipe: poll ignores it from now on
      --open;
    }
  }
  if (open > 0) {
    child.Kill();
    return finished;
  }
  finished.exit = child.Wait().Status();
  return finished;
}

}  // namespace velto::platform
