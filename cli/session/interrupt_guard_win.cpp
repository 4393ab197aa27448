// Ctrl-C (and Ctrl-Break) in a Windows console: a console control handler takes the same path as
// SIGINT does on POSIX, so a run ends through its own clean-up and the command exits 130. The
// handler runs on a thread of its own, which OnInterrupt allows (it only sets lock-free flags).
#include <windows.h>

#include <csignal>

#include "cli/session/interrupt.h"
#include "cli/session/session.h"

namespace velto::cli {
namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // a close ends the process
  OnInterrupt(SIGINT);
  return TRUE;
}

}  // namespace

void TakeStopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

CancelOnInterrupt::CancelOnInterrupt() { HoldStopSignals(); }
CancelOnInterrupt::~CancelOnInterrupt() { ReleaseStopSignals(); }

}  // namespace velto::cli
