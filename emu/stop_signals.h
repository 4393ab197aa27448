// SIGINT and SIGTERM as a descriptor the server's loop polls, so a signal that comes at any moment
// (even before the loop first sleeps) is seen: no handler, nothing for a signal to interrupt.
// On Windows (stop_signals_win.cpp) the console's stops (Ctrl-C, Ctrl-Break, a closed window)
// are raised as SIGINT for the program's handler instead, and fd() is -1.
#pragma once

namespace velto::emu {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread and in the threads it starts afterwards, so
  // make it before any thread exists. fd() is -1 when no descriptor could be had.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a stop signal is pending.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace velto::emu
