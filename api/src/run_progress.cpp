// Progress callbacks of streamed runs (see run_progress.h).
#include "api/src/run_progress.h"

#include <memory>
#include <string>

#include "flash/progress_dialog.h"
#include "flash/progress_view.h"

namespace velto::api {
namespace {

thread_local bool t_in_callback = false;

}  // namespace

// What one run's view reports to: the caller's callback, called when the count moves (and once at
// the start); a false from it asks to cancel, and keeps asking until the view closes.
struct ScopedRunProgress::State {
  const Progress progress;  // its own copy: the caller's may be a temporary
  bool called = false;
  bool cancel_asked = false;
  int32_t last_received = 0;
  velto::flash::ProgressUi* previous = nullptr;
  velto::flash::CallbackProgressUi ui;

  explicit State(const Progress& p)
      : progress(p),
        ui([this](int32_t received, int32_t total) { return Report(received, total); },
           [](const std::string& text) { velto::flash::SilentProgressUi().ShowMessage(text); }) {}

  bool Report(int32_t received, int32_t total) {
    if (cancel_asked) return true;
    if (called && received == last_received) return false;
    called = true;
    last_received = received;
    t_in_callback = true;
    try {
      cancel_asked = !progress(static_cast<uint32_t>(received), static_cast<uint32_t>(total));
    } catch (...) {
      cancel_asked = true;  // the view thread must not end by an exception: it cancels instead
    }
    t_in_callback = false;
    return cancel_asked;
  }
};

ScopedRunProgress::ScopedRunProgress(const Progress& progress) {
  if (!progress) return;
  state_ = std::make_unique<State>(progress);
  state_->previous = &velto::flash::CurrentProgressUi();
  velto::flash::SetProgressUi(&state_->ui);
}

ScopedRunProgress::~ScopedRunProgress() {
  // A streamed run's view ends within a poll of the run's end: joined here, with a callback or
  // without, so no thread of this library outlives the call that started it (a process forked
  // after the call inherits no thread object whose thread it does not have).
  velto::flash::JoinProgressDialog();
  if (state_ == nullptr) return;
  (void)velto::flash::TakeCancelRequest();
  velto::flash::SetProgressUi(state_->previous);
}

bool InProgressCallback() { return t_in_callback; }

}  // namespace velto::api
