// A target chip in flash mode behind the scripted driver, for the engines' exact-sequence and
// fault tests: it answers the sum and row reads from what was programmed, and can drop, replace
// or tamper with the answer of a chosen tag.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "target/target_commands.h"
#include "tests/support/scripted_driver.h"

namespace velto::flash::testing {

using velto::testing::Bytes;

class FakeChip {
 public:
  enum class Fault { kNone, kDrop, kReplace, kTamper };

  // Hooks itself to `driver`'s puts.
  explicit FakeChip(velto::testing::ScriptedDriver& driver);

  std::array<uint32_t, 768 * 32> instr{};  // 22-bit words
  std::array<uint8_t, 2048> data{};        // offset 0 = row 0x200 (address 0x4000)
  int reserved = 64;                       // tail its data-flash sum leaves out

  // The answer tagged `tag` is dropped, replaced by `bytes`, or has its first data byte changed.
  void SetFault(uint16_t tag, Fault fault, const Bytes& bytes = {});
  int instr_erases() const;

 private:
  void Handle(const Bytes& put, velto::testing::ScriptedDriver& driver);
  Bytes Answer(uint8_t kind, uint16_t tag, Bytes payload);

  mutable std::mutex mutex_;
  std::map<uint16_t, std::pair<Fault, Bytes>> faults_;
  // Rows past the chip's 768 read as erased (a run may ask for up to 769).
  uint32_t InstrWord(int row, int k) const {
    const size_t i = static_cast<size_t>(row) * 32 + static_cast<size_t>(k);
    return i < instr.size() ? instr[i] : target::kErasedInstrWord;
  }
  int selected_row_ = 0;
  uint16_t df_address_ = 0x4000;
  int instr_erases_ = 0;
};

}  // namespace velto::flash::testing
