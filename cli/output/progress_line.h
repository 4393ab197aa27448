// The command line's progress output: a bar redrawn in place or one JSON line per update on
// stderr, each with the run's phase, count, elapsed time and an estimate of what is left, at most
// ten updates a second; and the one summary line that ends a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "flash/progress_view.h"

namespace velto::cli {

enum class ProgressMode { kAuto, kBar, kJson, kNone };

// "auto", "bar", "json", "none"; nullopt for anything else.
std::optional<ProgressMode> ParseProgressMode(const std::string& text);

// The shortest time between two updates of the line; the last one (as the view closes) always shows.
inline constexpr uint32_t kProgressUpdateMs = 100;

// A view per run, writing to `out` by the platform clock; `mode` is kBar or kJson.
class ProgressLineUi : public flash::ProgressUi {
 public:
  ProgressLineUi(ProgressMode mode, std::FILE* out) : mode_(mode), out_(out) {}
  std::unique_ptr<flash::ProgressView> CreateView(flash::RunKind kind) override;
  void ShowMessage(const std::string& text) override;

 private:
  ProgressMode mode_;
  std::FILE* out_;
};

// What a finished run did, for its summary line.
struct RunSummary {
  enum class Verb { kProgrammed, kRead, kCompared } verb;
  int64_t words;
  int64_t data_flash_bytes;
  double seconds;
};

// "programmed 24576 words + 2048 data-flash bytes, verified, 16.6 s" (and "read ...", "compared
// ..., same, ...").
std::string SummaryText(const RunSummary& summary);

// The progress output of one command: the mode resolved (auto: the bar when stderr is a terminal
// and the output is neither quiet nor JSON, else none), its UI installed for the command's runs.
class ProgressOutput {
 public:
  ProgressOutput(ProgressMode mode, bool quiet_or_json);
  ~ProgressOutput();
  ProgressOutput(const ProgressOutput&) = delete;
  ProgressOutput& operator=(const ProgressOutput&) = delete;

  ProgressMode mode() const { return mode_; }
  // The run's summary on stderr: a line with the bar, a JSON line {"summary", "elapsed_s"} with
  // json, nothing with none.
  void Summary(const RunSummary& summary) const;

 private:
  ProgressMode mode_;
  std::unique_ptr<ProgressLineUi> ui_;
};

}  // namespace velto::cli
