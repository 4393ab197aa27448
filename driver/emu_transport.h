// The in-process transport: an emulated board behind an EmulatedPort, its state kept in a file.
// Tests and tools reach the board and its port through EmulatedTransport (driver/emulated_board.h).
#pragma once

#include <memory>
#include <string>

#include "driver/transport.h"
#include "emu/board.h"
#include "emu/port.h"
#include "emu/state_file.h"

namespace velto::driver {

struct EmuSettings {
  std::string state_path;  // empty: no state file
  double scale = 1.0;
  std::string faults;
  int lock_wait_ms = emu::kStateLockWaitMs;  // how long an open waits for another holder of the state file
};

// A transport whose adapter is an emulated board in this process.
class EmulatedTransport : public Transport {
 public:
  virtual emu::Board& board() = 0;
  // nullptr once closed.
  virtual emu::EmulatedPort* port() = 0;
};

// nullptr with a VELTOUSB_* code in `result` when the board cannot be opened, and in `reason` (when
// given) why its state file cannot be used ("b.json.lock: ...: Too many open files").
std::unique_ptr<EmulatedTransport> OpenEmuTransport(const EmuSettings& settings, int& result,
                                                    std::string* reason = nullptr);

}  // namespace velto::driver
