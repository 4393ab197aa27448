// The emulated board behind the scripted driver, for the loader and the copy file over the link:
// the chip of ChipTarget, its word reads cut or its answers withheld as the test says.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "tests/files/chip_target.h"
#include "tests/support/board_behind_driver.h"
#include "tests/support/scripted_driver.h"

namespace velto::files::testing {

class EmulatedTarget : public ChipTarget {
 public:
  explicit EmulatedTarget(uint16_t device_type = emu::kDefaultDeviceType);

  emu::TargetChip& chip() override { return board_.chip(); }
  const emu::TargetChip& chip() const override { return board_.chip(); }

  int Reads() const { return reads_; }  // answered read requests
  velto::testing::ScriptedDriver& Driver() { return driver_; }
  const velto::testing::ScriptedDriver& Driver() const { return driver_; }

 private:
  velto::testing::Bytes Answer(const velto::testing::Bytes& request, const velto::testing::Bytes& answer);

  platform::VirtualClock clock_;
  velto::testing::ScriptedDriver driver_{&clock_};
  velto::testing::BoardBehindDriver board_{driver_};
  int reads_ = 0;
};

}  // namespace velto::files::testing
