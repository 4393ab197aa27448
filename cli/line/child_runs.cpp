// ChildRuns over platform::Child (the start, its pipes, its exit and its kill) and
// platform::PipeWatch (the pipes of all children read at once).
#include "cli/line/child_runs.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/child_process.h"
#include "platform/pipe_watch.h"

namespace velto::cli {
namespace {

// Descriptors per running child the parent keeps (its stderr and outcome pipes' read ends), those
// a child takes while it starts (the write ends too), and a few kept free for the parent's own
// files (the log's appends, a message).
constexpr size_t kKeptPerChild = 2;
constexpr size_t kStartingChildFds = 2;
constexpr size_t kSpareFds = 4;
constexpr size_t kOutcomePipe = 0;  // the index of the outcome channel among the output pipes
// A pipe's tag in the watch: the child's index times kPipesPerChild, plus which pipe it is.
constexpr size_t kPipesPerChild = 2;
constexpr size_t kErrTag = 0;
constexpr size_t kOutcomeTag = 1;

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

struct ChildRuns::Shared {
  platform::PipeWatch pipes;
};

// The process, the stderr line being read and the outcome; a child still running when this goes
// is killed and reaped.
struct ChildRuns::Child {
  platform::Child process;
  std::string partial;  // a stderr line not yet ended
  std::string outcome_text;
  size_t open_pipes = kPipesPerChild;
};

namespace {

void PushLine(std::vector<ChildEvent>& events, size_t index, std::string line) {
  if (platform::kTextLinesEndInCrLf && !line.empty() && line.back() == '\r') line.pop_back();
  events.push_back({ChildEvent::Kind::kLine, index, std::move(line)});
}

// A piece of a child's stderr: the lines it ends become events.
void TakeErr(ChildRuns::Child& c, size_t index, const platform::PipeOutput& output, std::vector<ChildEvent>& events) {
  c.partial += output.bytes;
  size_t line_end;
  while ((line_end = c.partial.find('\n')) != std::string::npos) {
    PushLine(events, index, c.partial.substr(0, line_end));
    c.partial.erase(0, line_end + 1);
  }
  if (output.ended && !c.partial.empty()) {
    PushLine(events, index, std::move(c.partial));
    c.partial.clear();
  }
}

}  // namespace

ChildRuns::ChildRuns() : shared_(std::make_unique<Shared>()) {}

ChildRuns::~ChildRuns() = default;

std::optional<size_t> ChildRuns::Start(const std::vector<std::string>& args, std::string* error) {
  const std::string self = platform::SelfExecutablePath();
  if (self.empty()) {
    if (error) *error = "cannot find this program's path";
    return std::nullopt;
  }
  platform::Child process = platform::Child::Start(self, args, BoardChildOptions(), error);
  if (!process.started()) return std::nullopt;
  const size_t index = children_.size();
  shared_->pipes.Add(process.TakeErr(), index * kPipesPerChild + kErrTag);
  shared_->pipes.Add(process.TakeOutputPipe(kOutcomePipe), index * kPipesPerChild + kOutcomeTag);
  auto child = std::make_unique<Child>();
  child->process = std::move(process);
  children_.push_back(std::move(child));
  return index;
}

std::vector<ChildEvent> ChildRuns::Wait(int timeout_ms) {
  std::vector<ChildEvent> events;
  for (const platform::PipeOutput& output : shared_->pipes.Wait(timeout_ms)) {
    const size_t index = output.tag / kPipesPerChild;
    Child& c = *children_[index];
    if (output.tag % kPipesPerChild == kErrTag) {
      TakeErr(c, index, output, events);
    } else {
      c.outcome_text += output.bytes;
    }
    if (output.ended) --c.open_pipes;
  }
  // A child whose pipes have both ended has exited or is about to: reap it.
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = *children_[i];
    if (c.process.ended() || c.open_pipes > 0) continue;
    const int exit = c.process.Wait().Status();
    events.push_back({ChildEvent::Kind::kEnded, i, c.outcome_text, exit});
  }
  return events;
}

void ChildRuns::InterruptAll() {
  for (auto& c : children_) c->process.PassInterrupt();
}

size_t ChildRuns::MostAtOnce() const {
  const std::optional<platform::DescriptorUse> use = platform::Descriptors();
  if (!use) return SIZE_MAX;
  // What is open now (the standard descriptors, the log, a running child's pipes counted below),
  // the pipes' numbers starting above kFirstPrivateFd, and a child's two pipes while it starts.
  const size_t children = kKeptPerChild * running();
  const size_t own = std::max<size_t>(use->open > children ? use->open - children : 0, platform::kFirstPrivateFd);
  const size_t used = own + kStartingChildFds + kSpareFds;
  return use->limit > used ? std::max<size_t>((use->limit - used) / kKeptPerChild, 1) : 1;
}

size_t ChildRuns::running() const {
  size_t count = 0;
  for (const auto& c : children_) count += c->process.ended() ? 0 : 1;
  return count;
}

}  // namespace velto::cli
