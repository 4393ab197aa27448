// Child processes on POSIX: posix_spawn, fork, pipes, kill and wait4.
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

extern char** environ;

namespace velto::platform {

// The signal numbers every platform tells a child's end in are POSIX's own.
static_assert(kInterruptSignal == SIGINT && kKillSignal == SIGKILL);

namespace {

constexpr char kNullDevice[] = "/dev/null";
constexpr char kSelfExe[] = "/proc/self/exe";
constexpr char kOwnDescriptors[] = "/proc/self/fd";
constexpr mode_t kCreatedFileMode = 0644;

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

void Child::Drop() {
  if (started() && !ended_) Kill();
  CloseAll();
}

void Child::Signal(int signal) const {
  if (started() && !ended_) ::kill(pid_, signal);
}

void Child::PassInterrupt() const { Signal(SIGINT); }

bool Child::Reap(bool block) {
  if (block) {
    exit_ = WaitForPid(pid_);
    return true;
  }
  int status = 0;
  rusage usage{};
  pid_t got;
  while ((got = ::wait4(pid_, &status, WNOHANG, &usage)) < 0 && errno == EINTR) {
  }
  if (got != pid_) return false;
  exit_ = ExitOf(status, usage);
  return true;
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

std::string SelfExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(kSelfExe, path, sizeof path - 1);
  if (n <= 0) return kSelfExe;
  return std::string(path, static_cast<size_t>(n));
}

std::optional<DescriptorUse> Descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::error_code ignored;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(kOwnDescriptors, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    ++count;
  }
  // Less the one that lists them; none listed (no /proc) counts as the low descriptors in use.
  return DescriptorUse{static_cast<size_t>(limit.rlim_cur), count == 0 ? kFirstPrivateFd : count - 1};
}

}  // namespace velto::platform
