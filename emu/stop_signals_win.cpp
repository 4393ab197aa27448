// The stops of a Windows console: Ctrl-C, Ctrl-Break, the console window closed, logoff and
// shutdown. A console control handler turns each into SIGINT, which the server's own handler
// takes as its stop (fd() stays -1: there is no descriptor to poll). For a close, logoff or
// shutdown the system ends the process as soon as the handler returns, so the handler waits
// there: the loop stops within its look time, the state is saved and main's return ends the
// process (the system allows a few seconds).
#include "emu/stop_signals.h"

#include <windows.h>

#include <csignal>

namespace velto::emu {
namespace {

constexpr DWORD kCloseWaitMs = 4500;  // within the system's own limit for a closing console

BOOL WINAPI OnConsoleControl(DWORD event) {
  std::raise(SIGINT);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(kCloseWaitMs);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

StopSignals::~StopSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, FALSE); }

}  // namespace velto::emu
