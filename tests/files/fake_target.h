// A target chip in flash mode behind the scripted driver, just enough for the loader and the copy
// file: the device-type word, instruction word reads from a selected offset, data-flash rows.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "tests/support/scripted_driver.h"

namespace velto::files::testing {

class FakeTarget {
 public:
  explicit FakeTarget(uint16_t device_type = 0x0202);

  uint16_t device_type;
  std::array<uint32_t, 32> row0{};        // instruction row 0 (22-bit words); erased by default
  std::array<uint8_t, 2048> data_flash{};  // offset 0 = the geometry's start address
  uint16_t data_flash_start = 0x4000;
  int word_answer_bytes = -1;  // bytes a ReadInstrWord answer carries; -1: words to the row's end
  bool answer = true;          // false: the target stays silent

  void SetWord16(uint8_t device_code, uint16_t version);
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
