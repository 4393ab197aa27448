// ChildRuns over posix_spawn, pipes and poll.
#include "cli/child_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>

// Starts copies of the running program with posix_spawn and collects what they write, all on the
// caller's thread. Start makes two pipes per child, keeps their read ends in a Child and returns
// its position in children_, which stays valid because entries are not removed. Wait polls those
// read ends, turns stderr into line events and gathers outcome bytes until both pipes have ended,
// then reaps the child and reports its end. Pipes are read only inside Wait, so the caller must
// keep calling it while running() is not zero, or a child can block on a full pipe.
extern char** environ;

namespace velto::cli {
namespace {

constexpr char kSelfExe[] = "/proc/self/exe";
constexpr char kNullDevice[] = "/dev/null";
// The pipes' parent ends are kept above the descriptors a child is given.
constexpr int kFirstPrivateFd = 10;
constexpr int kSignalExitBase = 128;
constexpr char kOwnDescriptors[] = "/proc/self/fd";
// Descriptors per running child the parent keeps (its stderr and outcome pipes' read ends), those
// a child takes while it starts (the write ends too), and a few kept free for the parent's own
// files (the log's appends, a message).
constexpr size_t kKeptPerChild = 2;
constexpr size_t kStartingChildFds = 2;
constexpr size_t kSpareFds = 4;

// An exit with 2 gives 2; an end by SIGINT (signal 2) gives 128 + 2 = 130.
int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalExitBase + WTERMSIG(status); }

// The path of this program's own binary, so that a child is the same build whatever PATH says.
std::string SelfPath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the length n.
  const ssize_t n = ::readlink(kSelfExe, path, sizeof path - 1);
  if (n <= 0) return kSelfExe;
  return std::string(path, static_cast<size_t>(n));
}

// A pipe whose both ends are close-on-exec and above the standard descriptors and kOutcomeFd;
// false with errno set. A descriptor limit at or below kFirstPrivateFd is the process running out
// of descriptors (EMFILE), not the bad argument F_DUPFD calls it.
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
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
  }
  errno = why;
  return false;
}

// The descriptors open in this process now.
size_t OpenDescriptors() {
  std::error_code ignored;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(kOwnDescriptors, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    ++count;
  }
  return count == 0 ? kFirstPrivateFd : count - 1;  // less the one that lists them
}

}  // namespace

int OpenOutcomeChannel(int passed) { return passed; }

struct ChildRuns::Shared {};  // poll needs nothing shared

struct ChildRuns::Child {
  pid_t pid = -1;
  int err = -1;      // its stderr
  int outcome = -1;  // its outcome channel
  std::string partial;  // a stderr line not yet ended
  std::string outcome_text;
  // Set once waitpid has run; the system may then reuse the pid, so it must not be signalled
  // again.
  bool ended = false;
};

ChildRuns::ChildRuns() = default;

ChildRuns::~ChildRuns() {
  for (auto& c : children_) {
    if (c->ended) continue;
    ::kill(c->pid, SIGKILL);
    ::waitpid(c->pid, nullptr, 0);
    if (c->err >= 0) ::close(c->err);
    if (c->outcome >= 0) ::close(c->outcome);
  }
}

std::optional<size_t> ChildRuns::Start(const std::vector<std::string>& args, std::string* error) {
  int err[2];
  int outcome[2];
  if (!PrivatePipe(err)) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!PrivatePipe(outcome)) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(err[0]);
    ::close(err[1]);
    return std::nullopt;
  }
  const std::string binary = SelfPath();
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must stay unchanged until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNullDevice, O_WRONLY, 0);
  // dup2 leaves close-on-exec off on the copy, so descriptors 2 and 3 survive the exec while the
  // pipes' original ends close.
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outcome[1], kOutcomeFd);
  // The child starts with the default SIGINT, whatever the parent's handler: it installs its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  ::close(outcome[1]);
  // posix_spawn returns its error number instead of setting errno. The parent's write ends are
  // closed by now; while one stayed open, read would never report the pipe's end.
  if (spawned != 0) {
    if (error) *error = "cannot start " + binary + ": " + std::strerror(spawned);
    ::close(err[0]);
    ::close(outcome[0]);
    return std::nullopt;
  }
  auto child = std::make_unique<Child>();
  child->pid = pid;
  child->err = err[0];
  child->outcome = outcome[0];
  children_.push_back(std::move(child));
  return children_.size() - 1;
}

std::vector<ChildEvent> ChildRuns::Wait(int timeout_ms) {
  std::vector<ChildEvent> events;
  std::vector<pollfd> fds;
  std::vector<std::pair<size_t, bool>> owners;  // child, whether the descriptor is its stderr
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = *children_[i];
    if (c.err >= 0) {
      fds.push_back({c.err, POLLIN, 0});
      owners.emplace_back(i, true);
    }
    if (c.outcome >= 0) {
      fds.push_back({c.outcome, POLLIN, 0});
      owners.emplace_back(i, false);
    }
  }
  if (fds.empty()) return events;
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return events;
  for (size_t k = 0; k < fds.size(); ++k) {
    // Any event counts, not just POLLIN: a hang-up may come alone, and the read that returns 0 is
    // what shows the end.
    if (fds[k].revents == 0) continue;
    Child& c = *children_[owners[k].first];
    const bool is_err = owners[k].second;
    char buffer[4096];
    // One read per ready pipe cannot block; bytes beyond the buffer make the next poll report it
    // again.
    const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      if (!is_err) {
        c.outcome_text.append(buffer, static_cast<size_t>(n));
        continue;
      }
      c.partial.append(buffer, static_cast<size_t>(n));
      size_t line_end;
      // With "ab\ncd" in partial, "ab" becomes an event and "cd" waits for its line feed or the
      // pipe's end.
      while ((line_end = c.partial.find('\n')) != std::string::npos) {
        events.push_back({ChildEvent::Kind::kLine, owners[k].first, c.partial.substr(0, line_end)});
        c.partial.erase(0, line_end + 1);
      }
      continue;
    }
    // The end of this pipe.
    ::close(fds[k].fd);
    (is_err ? c.err : c.outcome) = -1;
    if (is_err && !c.partial.empty()) {
      events.push_back({ChildEvent::Kind::kLine, owners[k].first, c.partial});
      c.partial.clear();
    }
  }
  // A child whose pipes have both ended has exited or is about to: reap it.
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = *children_[i];
    // Running after the read loop puts the end event behind the child's last line, with the
    // outcome text complete.
    if (c.ended || c.err >= 0 || c.outcome >= 0) continue;
    int status = 0;
    while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    c.ended = true;
    events.push_back({ChildEvent::Kind::kEnded, i, c.outcome_text, ExitOf(status)});
  }
  return events;
}

void ChildRuns::InterruptAll() {
  for (auto& c : children_) {
    if (!c->ended) ::kill(c->pid, SIGINT);
  }
}

size_t ChildRuns::MostAtOnce() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // What is open now (the standard descriptors, the log, a running child's pipes counted below),
  // the pipes' numbers starting above kFirstPrivateFd, and a child's two pipes while it starts.
  const size_t open = OpenDescriptors();
  const size_t children = kKeptPerChild * running();
  const size_t own = std::max<size_t>(open > children ? open - children : 0, kFirstPrivateFd);
  const size_t used = own + kStartingChildFds + kSpareFds;
  const size_t limit_fds = static_cast<size_t>(limit.rlim_cur);
  return limit_fds > used ? std::max<size_t>((limit_fds - used) / kKeptPerChild, 1) : 1;
}

size_t ChildRuns::running() const {
  size_t count = 0;
  // A child that has exited still counts until Wait reaps it.
  for (const auto& c : children_) count += c->ended ? 0 : 1;
  return count;
}

}  // namespace velto::cli
