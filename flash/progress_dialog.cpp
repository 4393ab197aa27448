// The dialog thread: the view's contract against the run state, and the thread's lifetime.
#include "flash/progress_dialog.h"

#include <mutex>
#include <thread>

#include "flash/srec_file_name.h"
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

ProgressInfo InfoFor(RunKind kind, int32_t range) {
  if (kind == RunKind::kProgram) {
    return {kind, kProgramCaption, kProgramHeading, true, CurrentSrecFileName(), range};
  }
  return {kind, kReadCaption, kReadHeading, false, std::string(), range};
}

}  // namespace

void RunProgressDialog(RunKind kind) {
  ProgressLink link = kind == RunKind::kProgram ? LinkOf(ProgramState()) : LinkOf(ReadState());
  std::unique_ptr<ProgressView> view = CurrentProgressUi().CreateView(kind);
  link.cancel->store(false);  // creating the view clears the cancel flag (StartProgressDialog has, too)
  if (view) view->Open(InfoFor(kind, link.range->load()));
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

bool StartProgressDialog(RunKind kind) {
  DialogThread& dialog = Dialog();
  std::lock_guard lock(dialog.mutex);
  // The previous view closed within a poll of its run's stop flag.
  if (dialog.thread.joinable()) dialog.thread.join();
  // The view clears the cancel flag as it is created; cleared here first, before its thread runs,
  // since the run looks at the flag at once and the last cancelled run's flag is not its Cancel.
  (kind == RunKind::kProgram ? ProgramState().Cancel : ReadState().Cancel).store(false);
  if (!platform::StartThread(dialog.thread, [kind] { RunProgressDialog(kind); })) return false;
  platform::SetThreadPriority(dialog.thread, platform::ThreadPriority::kNormal);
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
