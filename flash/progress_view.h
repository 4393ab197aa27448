// The progress view of the streamed runs: one interface behind which the Win32 dialogs, a terminal
// bar, a silent view or a host's callback show a run's count and offer Cancel, chosen by one
// process-wide setting.
//
// The contract, kept by the dialog thread (progress_dialog.h) for every view:
//   - the view is created on a thread of its own at normal priority, and creating it clears the
//     run's cancel flag (the only place that flag is cleared; the run waits for that before it
//     goes on, so a flag left by a cancelled run never reaches the next);
//   - Open once, with the range (the bar's maximum is its low 16 bits) and position 0;
//   - Poll every 25 ms with the received count; the view closes when the count reaches the range
//     or the run's stop flag is set (Close(false)), or when Poll reports Cancel, which sets the
//     run's cancel flag (Close(true));
//   - the view only reads the run's counters; the engine never waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "flash/run_phase.h"

namespace velto::flash {

// The texts of the two views and of the end-of-run message, as the user sees them.
inline constexpr char kProgramCaption[] = "Programming from Srec file";
inline constexpr char kProgramHeading[] = "Programming instruction and data flash";
inline constexpr char kFileLabel[] = "File : ";
inline constexpr char kReadCaption[] = "Reading Flash Memory";
inline constexpr char kReadHeading[] = "Reading Instruction and Data Flash";
inline constexpr char kCancelText[] = "Cancel";
inline constexpr char kAnswersStoppedFormat[] = "Expected = %d, Recd = %d";

// The period of the view's poll.
inline constexpr uint32_t kProgressPollMs = 25;

enum class RunKind { kProgram, kRead };

struct ProgressInfo {
  RunKind kind;
  const char* caption;    // kProgramCaption / kReadCaption
  const char* heading;    // kProgramHeading / kReadHeading
  bool shows_file;        // programming view: kFileLabel and file_name
  std::string file_name;  // CurrentSrecFileName() when the view opened
  int32_t range;          // answers of a complete run
  PhasePlan plan;         // what tells the run's phase (run_phase.h)
};

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Once, on the dialog thread, before the first Poll.
  virtual void Open(const ProgressInfo& info) = 0;
  // Every kProgressPollMs while open, with the received count as the bar's position. Returns true
  // when the user asked to cancel (a Cancel button, Ctrl-C, an interrupt in a host's callback).
  virtual bool Poll(int32_t received) = 0;
  // The last call: `cancelled` when Poll reported Cancel, else the run completed or stopped.
  virtual void Close(bool cancelled) = 0;
};

class ProgressUi {
 public:
  virtual ~ProgressUi() = default;
  // A new view for a run of `kind`; called on the dialog thread. May return nullptr (no view: the
  // thread still polls, so completion and RequestCancel work).
  virtual std::unique_ptr<ProgressView> CreateView(RunKind kind) = 0;
  // The end-of-run message ("Expected = %d, Recd = %d"), on the engine's thread; returns once the
  // user has seen it (a message box with OK on Windows).
  virtual void ShowMessage(const std::string& text) = 0;
};

// The UI in force, process-wide. SetProgressUi(nullptr) restores the default: the terminal bar
// when stderr is a terminal, else the silent view.
// REQUIRES: no run is in progress while the UI is replaced; the UI outlives its use.
ProgressUi& CurrentProgressUi();
void SetProgressUi(ProgressUi* ui);

// A bar on stderr, redrawn in place; the message as a line on stderr.
ProgressUi& TerminalProgressUi();
// Shows nothing; the end-of-run message still goes to stderr, as the one text a run reports.
ProgressUi& SilentProgressUi();

// A host's callback: `progress(received, total)` on the dialog thread at every poll (returning
// true asks to cancel), and `message(text)` for the end-of-run message. Either may be empty.
class CallbackProgressUi : public ProgressUi {
 public:
  using ProgressFn = std::function<bool(int32_t received, int32_t total)>;
  using MessageFn = std::function<void(const std::string& text)>;
  CallbackProgressUi(ProgressFn progress, MessageFn message);
  std::unique_ptr<ProgressView> CreateView(RunKind kind) override;
  void ShowMessage(const std::string& text) override;

 private:
  ProgressFn progress_;
  MessageFn message_;
};

// Async-signal-safe: the open progress view (or the next one, if none is open) acts as if its
// Cancel was pressed. The CLI calls it from its SIGINT handler.
void RequestCancel();
// Takes a pending RequestCancel (the dialog thread's poll).
bool TakeCancelRequest();

}  // namespace velto::flash
