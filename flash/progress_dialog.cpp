// The dialog thread: the view's contract against the run state, and the thread's lifetime.
#include "flash/progress_dialog.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "flash/srec_file_name.h"
#include "target/target_config.h"
#include "target/target_commands.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace velto::flash {
namespace {

// The last view thread. Made after the run states, the file name and the UIs it reads, so it is
// destroyed (and joined) before them at exit.
struct DialogThread {
  DialogThread() {
    ProgramState();
    ReadState();
    CurrentSrecFileName();
    TerminalProgressUi();
    SilentProgressUi();
  }
  ~DialogThread() {
#ifdef _WIN32
    // In a DLL this runs at DLL_PROCESS_DETACH, under the loader lock and after ExitProcess has
    // ended every other thread: a join would wait forever. The module joins the view thread
    // itself before it can be unloaded.
    if (thread.joinable()) thread.detach();
#else
    if (thread.joinable()) thread.join();
#endif
  }
  std::mutex mutex;  // the engine's thread starts and joins; a host's shutdown may join too
  std::thread thread;
};

DialogThread& Dialog() {
  static DialogThread dialog;
  return dialog;
}

// The view does not know the data flash's size: a row-by-row erase is reckoned as the largest.
constexpr uint32_t kDataFlashRowsErased = target::kDataFlashAreaBytes / target::kDataFlashRowBytes;

// What tells the run's phases: the programming run counts the data-flash sum before its rows and
// erased first by the target configuration's delays; the read-back counts its data-flash rows.
PhasePlan PlanFor(RunKind kind, const ProgressLink& link) {
  PhasePlan plan;
  plan.range = link.range->load();
  plan.started_ms = link.started_ms ? link.started_ms->load() : platform::TickMs();
  if (kind == RunKind::kProgram) {
    const target::TargetConfig& config = target::Config();
    plan.data_flash_answers = 1;
    plan.erase_ms = EraseMs(config.MassEraseAllowed, config.PFMassEraseDelay, config.DFMassEraseDelay,
                            config.DFRowEraseDelay, kDataFlashRowsErased);
  } else {
    plan.data_flash_answers = link.data_flash_rows ? static_cast<int32_t>(link.data_flash_rows->load()) : 0;
  }
  return plan;
}

ProgressInfo InfoFor(RunKind kind, const ProgressLink& link) {
  const int32_t range = link.range->load();
  if (kind == RunKind::kProgram) {
    return {kind, kProgramCaption, kProgramHeading, true, CurrentSrecFileName(), range, PlanFor(kind, link)};
  }
  return {kind, kReadCaption, kReadHeading, false, std::string(), range, PlanFor(kind, link)};
}

}  // namespace

void RunProgressDialog(RunKind kind, ProgressLink link, ProgressUi& ui, const std::function<void()>& on_ready) {
  std::unique_ptr<ProgressView> view = ui.CreateView(kind);
  link.cancel->store(false);  // creating the view is the one place the cancel flag is cleared
  if (on_ready) on_ready();
  if (view) view->Open(InfoFor(kind, link));
  bool cancelled = false;
  for (;;) {
    platform::SleepMs(kProgressPollMs);
    int32_t received = link.received->load();
    bool asked = view && view->Poll(received);
    if (TakeCancelRequest()) asked = true;
    if (asked) {
      link.cancel->store(true);
      cancelled = true;
      break;
    }
    if (received == link.range->load() || link.stop->load()) break;
  }
  if (view) view->Close(cancelled);
}

bool StartProgressDialog(RunKind kind, ProgressLink link, ProgressUi& ui) {
  DialogThread& dialog = Dialog();
  std::lock_guard lock(dialog.mutex);
  // The previous view closed within a poll of its run's stop flag.
  if (dialog.thread.joinable()) dialog.thread.join();
  // The run goes on once the view has cleared the cancel flag, so a flag left by a cancelled run
  // cannot cancel this one however late the view thread is scheduled. Shared: the thread may
  // still be leaving set_value when this returns.
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> view_ready = ready->get_future();
  const auto body = [kind, link, &ui, ready] { RunProgressDialog(kind, link, ui, [&ready] { ready->set_value(); }); };
  if (!platform::StartThread(dialog.thread, body)) return false;
  platform::SetThreadPriority(dialog.thread, platform::ThreadPriority::kNormal);
  view_ready.wait();
  return true;
}

void JoinProgressDialog() {
  DialogThread& dialog = Dialog();
  std::lock_guard lock(dialog.mutex);
  if (dialog.thread.joinable()) dialog.thread.join();
}

bool TakeUnheededCancel(RunKind kind) {
  JoinProgressDialog();  // its last poll may still turn a pending request into the run's flag
  const bool pending = TakeCancelRequest();
  const bool flagged = kind == RunKind::kProgram ? ProgramState().Cancel.load() : ReadState().Cancel.load();
  return pending || flagged;
}

}  // namespace velto::flash
