// The bar and JSON progress lines, their pacing and estimate, and the summary line.
#include "cli/output/json_text.h"
#include "cli/output/progress_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/rounding.h"

namespace velto::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr double kMsPerSecond = 1000.0;
constexpr int kPercent = 100;
constexpr double kUnknownLeft = -1.0;

struct Update {
  flash::RunPhase phase;
  int32_t done;
  int32_t total;
  double elapsed_s;
  // kUnknownLeft before the run's pace can be seen (a plain double: GCC's -O3 flow analysis
  // misreads an optional here as read uninitialised)
  double left_s;
};

class ProgressLineView : public flash::ProgressView {
 public:
  ProgressLineView(ProgressMode mode, std::FILE* out) : mode_(mode), out_(out) {}

  void Open(const flash::ProgressInfo& info) override {
    plan_ = info.plan;
    Show(0, platform::TickMs());
  }
  bool Poll(int32_t received) override {
    const uint32_t now = platform::TickMs();
    if (received != last_) changed_ = Mark{received, now};
    last_ = received;
    if (received > 0 && !first_) first_ = Mark{received, now};
    if (now - shown_ms_ >= kProgressUpdateMs) Show(received, now);
    return false;
  }
  void Close(bool cancelled) override {
    if (last_ != shown_count_) {
      // The run's last count, still paced: the view thread waits out the rest of the period.
      const uint32_t since = platform::TickMs() - shown_ms_;
      if (since < kProgressUpdateMs) platform::SleepMs(kProgressUpdateMs - since);
      Show(last_, platform::TickMs());
    }
    if (mode_ == ProgressMode::kBar) std::fputs(cancelled ? "  cancelled\n" : "\n", out_);
    std::fflush(out_);
  }

 private:
  // The pace of the answers from the first poll that saw one to the last change of the count (the
  // erase and the data flash before it are answered by none), less the time since that change:
  // unknown until a second count.
  std::optional<double> LeftSeconds(int32_t received, uint32_t now) const {
    if (received >= plan_.range) return 0.0;
    if (!first_ || !changed_ || changed_->count <= first_->count) return std::nullopt;
    const double per_answer = static_cast<double>(changed_->ms - first_->ms) / (changed_->count - first_->count);
    const double left_ms = per_answer * (plan_.range - changed_->count) - static_cast<double>(now - changed_->ms);
    return std::max(left_ms, 0.0) / kMsPerSecond;
  }

  void Show(int32_t received, uint32_t now) {
    shown_ms_ = now;
    shown_count_ = received;
    const Update u{flash::PhaseOf(plan_, received, now), received, plan_.range,
                   static_cast<double>(now - plan_.started_ms) / kMsPerSecond, LeftSeconds(received, now).value_or(kUnknownLeft)};
    if (mode_ == ProgressMode::kJson) {
      nlohmann::json line = {{"phase", flash::PhaseName(u.phase)}, {"done", u.done}, {"total", u.total},
                             {"elapsed_s", u.elapsed_s}};
      line["left_s"] = u.left_s >= 0 ? nlohmann::json(u.left_s) : nlohmann::json();
      std::fprintf(out_, "%s\n", JsonText(line).c_str());
    } else {
      const int32_t total = std::max(u.total, 1);
      const int percent = static_cast<int>(int64_t{kPercent} * std::clamp(u.done, 0, total) / total);
      const int filled = percent * kBarWidth / kPercent;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.resize(kBarWidth, '.');
      char left[32] = "";
      if (u.left_s >= 0) std::snprintf(left, sizeof left, ", %.1f s left", u.left_s);
      std::fprintf(out_, "\r%-16s [%s] %3d%%  %.1f s%-16s", flash::PhaseName(u.phase), bar.c_str(), percent,
                   u.elapsed_s, left);
    }
    std::fflush(out_);
  }

  struct Mark {
    int32_t count;
    uint32_t ms;
  };
  ProgressMode mode_;
  std::FILE* out_;
  flash::PhasePlan plan_;
  uint32_t shown_ms_ = 0;
  int32_t shown_count_ = 0;
  int32_t last_ = 0;
  std::optional<Mark> first_;    // the first poll that saw an answer
  std::optional<Mark> changed_;  // the last poll that saw the count move
};

}  // namespace

std::optional<ProgressMode> ParseProgressMode(const std::string& text) {
  static constexpr struct {
    const char* name;
    ProgressMode mode;
  } kModes[] = {{"auto", ProgressMode::kAuto}, {"bar", ProgressMode::kBar}, {"json", ProgressMode::kJson},
                {"none", ProgressMode::kNone}};
  for (const auto& m : kModes) {
    if (text == m.name) return m.mode;
  }
  return std::nullopt;
}

std::unique_ptr<flash::ProgressView> ProgressLineUi::CreateView(flash::RunKind) {
  return std::make_unique<ProgressLineView>(mode_, out_);
}

void ProgressLineUi::ShowMessage(const std::string& text) { std::fprintf(out_, "%s\n", text.c_str()); }

std::string SummaryText(const RunSummary& s) {
  static constexpr const char* kVerbs[] = {"programmed", "read", "compared"};
  static constexpr const char* kJudgements[] = {", verified", "", ", same"};
  const int verb = static_cast<int>(s.verb);
  char text[160];
  std::snprintf(text, sizeof text, "%s %lld words + %lld data-flash bytes%s, %.1f s", kVerbs[verb],
                static_cast<long long>(s.words), static_cast<long long>(s.data_flash_bytes), kJudgements[verb],
                s.seconds);
  return text;
}

ProgressOutput::ProgressOutput(ProgressMode mode, bool quiet_or_json) : mode_(mode) {
  if (mode_ == ProgressMode::kAuto) {
    mode_ = !quiet_or_json && platform::IsTerminal(stderr) ? ProgressMode::kBar : ProgressMode::kNone;
  }
  if (mode_ == ProgressMode::kNone) {
    flash::SetProgressUi(&flash::SilentProgressUi());
    return;
  }
  ui_ = std::make_unique<ProgressLineUi>(mode_, stderr);
  flash::SetProgressUi(ui_.get());
}

ProgressOutput::~ProgressOutput() { flash::SetProgressUi(nullptr); }

void ProgressOutput::Summary(const RunSummary& summary) const {
  if (mode_ == ProgressMode::kBar) std::fprintf(stderr, "%s\n", SummaryText(summary).c_str());
  if (mode_ == ProgressMode::kJson) {
    const double ms = platform::HalfAwayFromZero(summary.seconds * kMsPerSecond);
    const nlohmann::json line = {{"summary", SummaryText(summary)}, {"elapsed_s", ms / kMsPerSecond}};
    std::fprintf(stderr, "%s\n", JsonText(line).c_str());
  }
}

}  // namespace velto::cli
