// The stop signals on POSIX: SIGINT, SIGTERM and SIGHUP to the handler, SIGPIPE and SIGXFSZ ignored.
#include <csignal>

#include "cli/session/interrupt.h"
#include "cli/session/session.h"

namespace velto::cli {

void TakeStopSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnInterrupt;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;  // a blocking read goes on; the loops that must see a signal poll
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stop.sa_mask, signal);  // one handler at a time
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

CancelOnInterrupt::CancelOnInterrupt() { HoldStopSignals(); }
CancelOnInterrupt::~CancelOnInterrupt() { ReleaseStopSignals(); }

}  // namespace velto::cli
