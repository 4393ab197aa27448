// What the programming and read-back runs share around their receiving thread: the drain before
// a run, the join, and the receiving loop itself, into which each run puts its own judgement of an
// answer.
#pragma once

#include <thread>

#include "flash/progress_dialog.h"
#include "flash/run_state.h"
#include "link/transaction.h"

namespace velto::flash {

// Waits of the receiving side, in ms.
inline constexpr int kRunDrainBudgetMs = 10;   // per stale answer before a run
inline constexpr int kReceiverBudgetMs = 500;  // per answer on the receiving thread

// Throws away answers left over from earlier calls, so that none is taken for one of this run.
inline void DrainBeforeRun() {
  link::ReceiveBuffer buffer;
  while (link::ReceivePacket(buffer.data(), kRunDrainBudgetMs) > 0) {
  }
}

// Joins a receiving thread that has been started, unless the caller is that thread.
inline void JoinReceiver(std::thread& receiver) {
  if (receiver.joinable() && receiver.get_id() != std::this_thread::get_id()) receiver.join();
}

// Before a run resets its state: the last run's receiver and view must be gone. A view thread
// that has not yet looked at its run's stop flag would otherwise take the new run for its own and
// follow it, and the new run's start of its view waits for that thread: for ever.
inline void JoinLastRun(StreamedRunState& s) {
  JoinReceiver(s.Receiver);
  JoinProgressDialog();
}

// What a run makes of one answer that is not a failure answer.
enum class AnswerVerdict { kNext, kStop };

// The body of a receiving thread: reads answers until the run's Stop is set. A failure answer ends
// the run with its code; any other answer goes to `judge(answer)`, which notes a fault in RunError
// itself and says whether the run stops. Then it drains the answers still on their way, so none
// is left for the host's next call, and clears ReceiverRunning for the finisher.
template <typename Judge>
void ReceiveRunAnswers(StreamedRunState& s, Judge judge) {
  link::ReceiveBuffer answer{};
  while (!s.Stop) {
    const int length = link::ReceivePacket(answer.data(), kReceiverBudgetMs);
    if (s.Stop) break;
    if (length == 0) continue;
    if (link::IsFailureAnswer(answer.data())) {
      s.RunError = link::FailureAnswerToCode(answer.data());
      s.Stop = true;
      break;
    }
    if (judge(answer) == AnswerVerdict::kStop) {
      s.Stop = true;
      break;
    }
  }
  while (link::ReceivePacket(answer.data(), kReceiverBudgetMs) > 0) {
  }
  s.ReceiverRunning = false;
}

}  // namespace velto::flash
