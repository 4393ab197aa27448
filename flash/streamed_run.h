// The skeleton both streamed runs (programming and read-back) are written in: the run's start (the
// last run joined, the state reset, the drain, the receiving thread), the start of its view, the
// cancel check between sends, and the finisher's wait for the outstanding answers. The engines
// fill in their sends and their judgement of an answer.
#pragma once

#include <atomic>
#include <cstdint>

#include "flash/answer_receiver.h"
#include "flash/progress_view.h"
#include "flash/run_state.h"
#include "link/result_codes.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace velto::flash {

// Waits of the finisher, in ms.
inline constexpr uint32_t kSilentWindowMs = 750;      // no new answer for this long ...
inline constexpr uint32_t kSilentLookMs = 500;        // ... then up to a run's checks of this long
inline constexpr uint32_t kCancelSliceMs = 50;        // the window and the checks see a cancel this soon
inline constexpr int kSilentLooks = 10;               // the programming run's checks; a read-back makes none
inline constexpr uint32_t kReceiverLeaveLookMs = 20;  // while the receiver leaves

// Starts a run on the engine's thread: joins the last run, clears the run error, the received
// count and Stop, lets `reset()` reset what is the run's own (the cancel flag belongs to the view
// and stays), drains stale answers and starts the receiving thread at the highest priority, with
// `judge` as its judgement of an answer (ReceiveRunAnswers). ReceiverRunning is set before the
// thread exists, so a receiver that stops at once (a stray failure answer) cannot clear it before
// it was set. Returns rc::kOk, or rc::kThreadStart when the thread could not start (nothing runs).
template <typename Reset, typename Judge>
int StartRun(StreamedRunState& s, Reset reset, Judge judge) {
  JoinLastRun(s);
  s.RunError = link::rc::kOk;
  s.ReceivedCount = 0;
  s.Stop = false;
  s.StartedMs = platform::TickMs();
  reset();
  DrainBeforeRun();
  s.ReceiverRunning = true;
  if (!platform::StartThread(s.Receiver, [&s, judge] { ReceiveRunAnswers(s, judge); })) {
    s.ReceiverRunning = false;
    return link::rc::kThreadStart;
  }
  platform::SetThreadPriority(s.Receiver, platform::ThreadPriority::kHighest);
  return link::rc::kOk;
}

// Starts the run's view of `ui` on its own thread, following the run through `link`, then gives
// the other threads the processor once. Returns rc::kOk; or, when the view cannot start, ends the
// run at once without its finisher: Stop is set and the receiver joined, so that it reads no
// answer of the host's next call (nor writes into the caller's memory), and returns
// rc::kThreadStart.
int StartRunView(StreamedRunState& s, RunKind kind, ProgressLink link, ProgressUi& ui);

// The cancel check between sends: when the view has asked to cancel, flushes the adapter's
// transmit buffer, sets the run error to rc::kCancelled and returns true.
bool StopSendingOnCancel(StreamedRunState& s);

// How a run's finisher waits for its outstanding answers.
struct AnswerWait {
  const std::atomic<int32_t>& expected;  // the answers the run expects
  int looks;                             // checks of kSilentLookMs after the silent window
  ProgressUi* tell;                      // shows the end-of-run message when the answers stopped
                                         // without a run error; null: no message
};

// The finisher's common part, on the engine's thread. A pending cancel flushes the transmit buffer
// and makes the outcome rc::kCancelled. Otherwise, until Stop is set: waits kSilentWindowMs and
// up to `wait.looks` checks of kSilentLookMs each (ended early by a new answer, Stop or a cancel;
// both waits in kCancelSliceMs slices, so a cancel is seen within one); a
// cancel seen at any check of the counts, before Stop, flushes and gives rc::kCancelled; when no
// answer came, sets Stop and the outcome is the run error or rc::kNoAnswer; when every answer has
// come or Stop is set, `code`. Then sets Stop, waits for the receiver to leave and joins it.
// Returns the outcome.
int FinishRun(StreamedRunState& s, const AnswerWait& wait, int code);

// The end-of-run message ("Expected = %d, Recd = %d") on the engine's thread.
void ShowAnswersStopped(ProgressUi& ui, int32_t expected, int32_t received);

}  // namespace velto::flash
