// The run's SIGINT handler and the exit status after it.
#include "cli/interrupt.h"

#include <atomic>

#include "cli/report.h"
#include "flash/progress_view.h"
#include "link/transaction.h"

namespace velto::cli {
namespace {

// Written by a signal handler: a lock-free flag and nothing else.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void OnInterrupt(int) {
  g_interrupted.store(true);
  flash::RequestCancel();
  link::StopWaiting();  // a single transfer ends too, whatever its peer keeps sending
}

bool Interrupted() { return g_interrupted.load(); }

int ExitAfterInterrupt(int exit) { return Interrupted() && exit != kExitOk ? kExitInterrupted : exit; }

}  // namespace velto::cli
