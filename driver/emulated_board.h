// Access to the emulated board of the open in-process connection, for tests and tools: set the
// device type, plant or read flash contents, arm faults, look at the modelled time.
#pragma once

#include "emu/board.h"
#include "emu/port.h"

namespace velto::driver {

// The board of the open "emu" connection; nullptr when no board is open or the open board is not
// in this process (tcp:, serial:). Valid until CloseDevice.
// REQUIRES: at scale > 0, hold board->mutex() while touching the board.
emu::Board* OpenEmulatedBoard();
// Its port (scale, WaitIdle, flushes); nullptr as above.
emu::EmulatedPort* OpenEmulatedPort();

}  // namespace velto::driver
