// A target chip in flash mode behind the scripted driver, just enough for the loader and the copy
// file over the link: the device-type word, instruction word reads from a selected offset,
// data-flash rows.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "tests/files/fake_chip.h"
#include "tests/support/scripted_driver.h"

namespace velto::files::testing {

class FakeTarget : public FakeChip {
 public:
  explicit FakeTarget(uint16_t device_type = 0x0202);

  int Reads() const { return reads_; }  // answered read requests
  velto::testing::ScriptedDriver& Driver() { return driver_; }
  const velto::testing::ScriptedDriver& Driver() const { return driver_; }

 private:
  void Handle(const velto::testing::Bytes& put, velto::testing::ScriptedDriver& driver);

  platform::VirtualClock clock_;
  velto::testing::ScriptedDriver driver_{&clock_};
  int selected_offset_ = 0;
  uint16_t data_address_ = 0;
  int reads_ = 0;
};

}  // namespace velto::files::testing
