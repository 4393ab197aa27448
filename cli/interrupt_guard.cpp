// Ctrl-C as SIGINT: the guard installs the run's handler and puts the previous one back.
#include <csignal>

#include "cli/interrupt.h"
#include "cli/session.h"

namespace velto::cli {

CancelOnInterrupt::CancelOnInterrupt() : previous_(std::signal(SIGINT, OnInterrupt)) {}
CancelOnInterrupt::~CancelOnInterrupt() { std::signal(SIGINT, previous_); }

}  // namespace velto::cli
