// The emulated board behind a byte port: the adapter's port (adapter/port.h) under the emulator's
// name for it.
#pragma once

#include "adapter/port.h"
#include "emu/board.h"

namespace velto::emu {

using EmulatedPort = adapter::Port;
using adapter::kMaxScale;
using adapter::PortOptions;

}  // namespace velto::emu
