// ChildRuns over platform::Child (the spawn, its pipes, its exit and its kill) and poll.
#include "cli/line/child_runs.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "platform/child_process.h"

namespace velto::cli {
namespace {

constexpr char kSelfExe[] = "/proc/self/exe";
constexpr char kOwnDescriptors[] = "/proc/self/fd";
constexpr size_t kReadChunk = 4096;
// Descriptors per running child the parent keeps (its stderr and outcome pipes' read ends), those
// a child takes while it starts (the write ends too), and a few kept free for the parent's own
// files (the log's appends, a message).
constexpr size_t kKeptPerChild = 2;
constexpr size_t kStartingChildFds = 2;
constexpr size_t kSpareFds = 4;
constexpr size_t kOutcomePipe = 0;  // the index of the outcome channel among the output pipes

// The path of this program's own binary, so that a child is the same build whatever PATH says.
std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(kSelfExe, path, sizeof path - 1);
  if (n <= 0) return kSelfExe;
  return std::string(path, static_cast<size_t>(n));
}

// The descriptors open in this process now.
size_t OpenDescriptors() {
  std::error_code ignored;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(kOwnDescriptors, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    ++count;
  }
  return count == 0 ? platform::kFirstPrivateFd : count - 1;  // less the one that lists them
}

// Standard input and output on the null device, standard error and the outcome channel piped, and
// the default SIGINT whatever the parent's handler: the child installs its own.
platform::ChildOptions BoardChildOptions() {
  platform::ChildOptions options;
  options.in = platform::ChildStream::Null();
  options.out = platform::ChildStream::Null();
  options.err = platform::ChildStream::Pipe();
  options.output_pipes_at = {kOutcomeFd};
  options.default_interrupt = true;
  return options;
}

}  // namespace

int OpenOutcomeChannel(int passed) { return passed; }

struct ChildRuns::Shared {};  // poll needs nothing shared

// The process and the parent's ends of its pipes (closed once a pipe has ended); a child still
// running when this goes is killed and reaped, then its pipes closed.
struct ChildRuns::Child {
  platform::Child process;
  std::string partial;  // a stderr line not yet ended
  std::string outcome_text;

  int err() const { return process.err(); }
  int outcome() const { return process.output_pipe(kOutcomePipe); }
  // The end of a pipe: the parent's end closed.
  void EndPipe(bool is_err) { ::close(is_err ? process.TakeErr() : process.TakeOutputPipe(kOutcomePipe)); }
};

ChildRuns::ChildRuns() = default;

ChildRuns::~ChildRuns() = default;

std::optional<size_t> ChildRuns::Start(const std::vector<std::string>& args, std::string* error) {
  platform::Child process = platform::Child::Start(SelfPath(), args, BoardChildOptions(), error);
  if (!process.started()) return std::nullopt;
  auto child = std::make_unique<Child>();
  child->process = std::move(process);
  children_.push_back(std::move(child));
  return children_.size() - 1;
}

std::vector<ChildEvent> ChildRuns::Wait(int timeout_ms) {
  std::vector<ChildEvent> events;
  std::vector<pollfd> fds;
  std::vector<std::pair<size_t, bool>> owners;  // child, whether the descriptor is its stderr
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = *children_[i];
    if (c.err() >= 0) {
      fds.push_back({c.err(), POLLIN, 0});
      owners.emplace_back(i, true);
    }
    if (c.outcome() >= 0) {
      fds.push_back({c.outcome(), POLLIN, 0});
      owners.emplace_back(i, false);
    }
  }
  if (fds.empty()) return events;
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return events;
  for (size_t k = 0; k < fds.size(); ++k) {
    if (fds[k].revents == 0) continue;
    Child& c = *children_[owners[k].first];
    const bool is_err = owners[k].second;
    char buffer[kReadChunk];
    const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      if (!is_err) {
        c.outcome_text.append(buffer, static_cast<size_t>(n));
        continue;
      }
      c.partial.append(buffer, static_cast<size_t>(n));
      size_t line_end;
      while ((line_end = c.partial.find('\n')) != std::string::npos) {
        events.push_back({ChildEvent::Kind::kLine, owners[k].first, c.partial.substr(0, line_end)});
        c.partial.erase(0, line_end + 1);
      }
      continue;
    }
    // The end of this pipe.
    c.EndPipe(is_err);
    if (is_err && !c.partial.empty()) {
      events.push_back({ChildEvent::Kind::kLine, owners[k].first, c.partial});
      c.partial.clear();
    }
  }
  // A child whose pipes have both ended has exited or is about to: reap it.
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = *children_[i];
    if (c.process.ended() || c.err() >= 0 || c.outcome() >= 0) continue;
    const int exit = c.process.Wait().Status();
    events.push_back({ChildEvent::Kind::kEnded, i, c.outcome_text, exit});
  }
  return events;
}

void ChildRuns::InterruptAll() {
  for (auto& c : children_) c->process.Signal(SIGINT);
}

size_t ChildRuns::MostAtOnce() const {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // What is open now (the standard descriptors, the log, a running child's pipes counted below),
  // the pipes' numbers starting above kFirstPrivateFd, and a child's two pipes while it starts.
  const size_t open = OpenDescriptors();
  const size_t children = kKeptPerChild * running();
  const size_t own = std::max<size_t>(open > children ? open - children : 0, platform::kFirstPrivateFd);
  const size_t used = own + kStartingChildFds + kSpareFds;
  const size_t limit_fds = static_cast<size_t>(limit.rlim_cur);
  return limit_fds > used ? std::max<size_t>((limit_fds - used) / kKeptPerChild, 1) : 1;
}

size_t ChildRuns::running() const {
  size_t count = 0;
  for (const auto& c : children_) count += c->process.ended() ? 0 : 1;
  return count;
}

}  // namespace velto::cli
