// Ctrl-C (and Ctrl-Break) in a Windows console: a console control handler takes the same cancel
// path as SIGINT does on POSIX, so the run ends through its own clean-up and the command exits 130.
// The handler runs on a thread of its own, which OnInterrupt allows (it only sets lock-free flags).
#include <windows.h>

#include "cli/interrupt.h"
#include "cli/session.h"

namespace velto::cli {
namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // a close ends the process
  OnInterrupt(0);
  return TRUE;
}

}  // namespace

CancelOnInterrupt::CancelOnInterrupt() : previous_(nullptr) { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
CancelOnInterrupt::~CancelOnInterrupt() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

}  // namespace velto::cli
