// Shared fixture of the bus tests: a scripted driver on a virtual clock, and the error-answer
// cases every answering method maps the same way.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bus/host_blocks.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "tests/support/scripted_driver.h"

namespace velto::bus::testing {

using velto::testing::Bytes;
using velto::testing::ErrorAnswer;
using velto::testing::Hex;
using velto::testing::Packet;
using velto::testing::ScriptedDriver;
using velto::testing::ToHex;

// Every test runs on a virtual clock with a scripted driver installed.
class BusTest : public ::testing::Test {
 protected:
  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
};

// The error-answer map of single transactions: adapter code -> result code.
struct ErrorCase {
  uint8_t adapter_code;
  short result;
};
inline const ErrorCase kErrorCases[] = {{0x91, 3}, {0x92, 260}, {0x93, 772}, {0x94, 260}, {0x95, 5}, {0x80, 6}, {0x96, 6}};

}  // namespace velto::bus::testing
