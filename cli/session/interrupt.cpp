// The stop signals' handler and the exit status after one.
#include "cli/session/interrupt.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "cli/output/report.h"
#include "flash/progress_view.h"
#include "link/transaction.h"

namespace velto::cli {
namespace {

// Written by a signal handler: lock-free values and nothing else.
std::atomic<int> g_signal{0};   // the first stop signal, 0 for none
std::atomic<int> g_holders{0};  // what must end through its own clean-up
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void OnInterrupt(int signal) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  flash::RequestCancel();
  link::StopWaiting();  // a single transfer ends too, whatever its peer keeps sending
  // Nothing to clean up: the process ends as the signal's default would end it, but with an exit
  // status rather than a death (no core, no half-written line of ours).
  if (g_holders.load() == 0) ::_exit(kSignalExitBase + g_signal.load());
}

bool Interrupted() { return g_signal.load() != 0; }

int ExitAfterInterrupt(int exit) { return Interrupted() && exit != kExitOk ? kSignalExitBase + g_signal.load() : exit; }

void HoldStopSignals() { g_holders.fetch_add(1); }
void ReleaseStopSignals() { g_holders.fetch_sub(1); }

}  // namespace velto::cli
