// The adapter's error codes (adapter/codes.h) under the emulator's name for them.
#pragma once

#include "adapter/codes.h"

namespace velto::emu {
namespace code = adapter::code;
using adapter::BusStatus;
using adapter::kAck;
}  // namespace velto::emu
