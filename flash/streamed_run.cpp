// The streamed run's view start, cancel check and finisher, shared by both engines.
#include "flash/streamed_run.h"

#include <algorithm>
#include <cstdio>

#include "flash/progress_dialog.h"
#include "link/driver.h"
#include "platform/clock.h"

namespace velto::flash {

namespace rc = link::rc;

namespace {

// The second argument 1 is what the adapter's library is given to drop bytes put but not yet sent.
constexpr int kFlushUnsentBytes = 1;

void FlushUnsent() { link::Drv().FlushTransmitBuffer(0, kFlushUnsentBytes); }

// A wait of the finisher, in slices that each see the cancel flag: a Ctrl-C while the adapter
// works through what it was sent is taken within a slice, not after the whole window or check, by
// when the last answers may have come and the run finished. Without a cancel the wait is as long.
void SleepUnlessCancelled(const StreamedRunState& s, uint32_t ms) {
  for (uint32_t slept = 0; slept < ms && !s.Cancel; slept += kCancelSliceMs) {
    platform::SleepMs(std::min(kCancelSliceMs, ms - slept));
  }
}

// Waits until the answers stop coming; returns the outcome.
int WaitForAnswersToStop(StreamedRunState& s, const AnswerWait& wait, int code) {
  int32_t outstanding = wait.expected - s.ReceivedCount;
  for (;;) {
    if (s.Stop) return code;
    SleepUnlessCancelled(s, kSilentWindowMs);
    // A receiver that has stopped counts nothing more: looking on would only delay the same end.
    // Every check of the counts checks the cancel flag too: a small run fits the adapter's input
    // buffer whole, so the engine has sent everything before the user's Cancel and only here can
    // a cancel still drop what the adapter has not done.
    for (int look = 0;
         look < wait.looks && wait.expected - s.ReceivedCount == outstanding && !s.Stop && !s.Cancel; ++look) {
      SleepUnlessCancelled(s, kSilentLookMs);
    }
    if (s.Cancel && !s.Stop) {
      FlushUnsent();
      return rc::kCancelled;
    }
    const int32_t now_outstanding = wait.expected - s.ReceivedCount;
    if (now_outstanding == outstanding) {
      s.Stop = true;
      if (s.RunError != rc::kOk) return s.RunError;
      if (wait.tell) ShowAnswersStopped(*wait.tell, wait.expected, s.ReceivedCount);
      return rc::kNoAnswer;
    }
    if (outstanding == 0 || s.Stop) return code;
    outstanding = now_outstanding;
  }
}

}  // namespace

int StartRunView(StreamedRunState& s, RunKind kind, ProgressLink link, ProgressUi& ui) {
  if (!StartProgressDialog(kind, link, ui)) {
    s.Stop = true;
    JoinReceiver(s.Receiver);
    return rc::kThreadStart;
  }
  platform::SleepMs(0);
  return rc::kOk;
}

bool StopSendingOnCancel(StreamedRunState& s) {
  if (!s.Cancel) return false;
  FlushUnsent();
  s.RunError = rc::kCancelled;
  return true;
}

int FinishRun(StreamedRunState& s, const AnswerWait& wait, int code) {
  int outcome = code;
  if (s.Cancel) {
    FlushUnsent();
    outcome = rc::kCancelled;
  } else {
    outcome = WaitForAnswersToStop(s, wait, code);
  }
  s.Stop = true;
  while (s.ReceiverRunning) platform::SleepMs(kReceiverLeaveLookMs);
  JoinReceiver(s.Receiver);
  return outcome;
}

void ShowAnswersStopped(ProgressUi& ui, int32_t expected, int32_t received) {
  char text[64];
  std::snprintf(text, sizeof text, kAnswersStoppedFormat, static_cast<int>(expected), static_cast<int>(received));
  ui.ShowMessage(text);
}

}  // namespace velto::flash
