// ChildRuns where no child processes are made yet: every start is refused with the reason.
#include "cli/child_runs.h"

namespace velto::cli {

struct ChildRuns::Child {};

ChildRuns::ChildRuns() = default;
ChildRuns::~ChildRuns() = default;

std::optional<size_t> ChildRuns::Start(const std::vector<std::string>&, std::string* error) {
  if (error) *error = "several boards at once are not supported on this platform yet; run one board per command";
  return std::nullopt;
}

std::vector<ChildEvent> ChildRuns::Wait(int) { return {}; }
void ChildRuns::InterruptAll() {}
size_t ChildRuns::running() const { return 0; }

}  // namespace velto::cli
