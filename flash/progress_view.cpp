// The terminal, silent and callback progress views, and the process-wide choice between them.
#include "flash/progress_view.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velto::flash {
namespace {

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

void MessageToStderr(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// A one-line bar redrawn in place with a carriage return; drawn only when the count moves.
class TerminalView : public ProgressView {
 public:
  // Drawing position 0 here also sets shown_, so polls that still see 0 answers print nothing.
  void Open(const ProgressInfo& info) override {
    range_ = info.range;
    std::fprintf(stderr, "%s: %s\n", info.caption, info.heading);
    if (info.shows_file) std::fprintf(stderr, "%s%s\n", kFileLabel, info.file_name.c_str());
    Draw(0);
  }
  bool Poll(int32_t received) override {
    if (received != shown_) Draw(received);
    return false;
  }
  // Draw leaves the cursor on the bar's line, so the newline is needed even when nothing was
  // cancelled.
  void Close(bool cancelled) override { std::fprintf(stderr, "%s\n", cancelled ? "  cancelled" : ""); }

 private:
  static constexpr int kWidth = 40;
  void Draw(int32_t received) {
    shown_ = received;
    // The product is taken in 64 bits so a large count cannot overflow, and the count is capped at
    // the range: 300 of 1023 gives 12000 / 1023 = 11 marks. A range of 0 or less draws a full bar
    // instead of dividing by it.
    int filled = range_ > 0 ? static_cast<int>(static_cast<int64_t>(kWidth) * std::min(received, range_) / range_) : kWidth;
    if (filled < 0) filled = 0;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %d/%d", bar, received, range_);
    std::fflush(stderr);
  }
  int32_t range_ = 0;
  int32_t shown_ = -1;
};

class TerminalUi : public ProgressUi {
 public:
  std::unique_ptr<ProgressView> CreateView(RunKind) override { return std::make_unique<TerminalView>(); }
  void ShowMessage(const std::string& text) override { MessageToStderr(text); }
};

class SilentUi : public ProgressUi {
 public:
  // With no view the dialog thread still polls the run, so RequestCancel keeps working.
  std::unique_ptr<ProgressView> CreateView(RunKind) override { return nullptr; }
  void ShowMessage(const std::string& text) override { MessageToStderr(text); }
};

class CallbackView : public ProgressView {
 public:
  explicit CallbackView(const CallbackProgressUi::ProgressFn& progress) : progress_(progress) {}
  void Open(const ProgressInfo& info) override {
    range_ = info.range;
    // The result of this first report is dropped; a callback can cancel only from Poll.
    Report(0);
  }
  bool Poll(int32_t received) override { return Report(received); }
  void Close(bool) override {}

 private:
  bool Report(int32_t received) { return progress_ && progress_(received, range_); }
  // Refers to the function held by the CallbackProgressUi, which must therefore outlive the view.
  const CallbackProgressUi::ProgressFn& progress_;
  int32_t range_ = 0;
};

// Null selects the default UI; the pointer is not owned.
std::atomic<ProgressUi*> g_ui{nullptr};
// Set from a signal handler, so a lock-free flag and nothing else.
std::atomic<bool> g_cancel_request{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

ProgressUi& TerminalProgressUi() {
  static TerminalUi ui;
  return ui;
}

ProgressUi& SilentProgressUi() {
  static SilentUi ui;
  return ui;
}

ProgressUi& CurrentProgressUi() {
  if (ProgressUi* ui = g_ui.load()) return *ui;
  // Tested once, on the first call that finds no UI set; redirecting stderr later does not change
  // the default.
  static const bool terminal = StderrIsTerminal();
  return terminal ? TerminalProgressUi() : SilentProgressUi();
}

void SetProgressUi(ProgressUi* ui) { g_ui.store(ui); }

CallbackProgressUi::CallbackProgressUi(ProgressFn progress, MessageFn message)
    : progress_(std::move(progress)), message_(std::move(message)) {}

std::unique_ptr<ProgressView> CallbackProgressUi::CreateView(RunKind) {
  return std::make_unique<CallbackView>(progress_);
}

void CallbackProgressUi::ShowMessage(const std::string& text) {
  // Without a message function the text is dropped, not sent to stderr.
  if (message_) message_(text);
}

void RequestCancel() { g_cancel_request.store(true); }
// Reading and clearing in one step lets a request count once and loses none that arrives in
// between.
bool TakeCancelRequest() { return g_cancel_request.exchange(false); }

}  // namespace velto::flash
