// What the loader tests set on the target chip and how they make it answer. The chip is the
// emulator's (emu::TargetChip); a test sets its device type, the identity in instruction word 16
// and its data flash, and can make word reads answer short or the target stay silent.
// EmulatedTarget serves it over the link behind the scripted driver; ChipReader hands it to the
// loaders directly, with no link at all.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/target_chip.h"
#include "files/flash_image.h"

namespace velto::files::testing {

class ChipTarget {
 public:
  virtual ~ChipTarget() = default;

  virtual emu::TargetChip& chip() = 0;
  virtual const emu::TargetChip& chip() const = 0;

  // Instruction word 16: the device code in bits 16..21, the firmware version below.
  void SetWord16(uint8_t device_code, uint16_t version) {
    chip().instr_flash()[kIdentityWord] = (static_cast<uint32_t>(device_code & kDeviceCodeMask) << 16) | version;
  }
  std::vector<uint8_t>& data_flash() { return chip().data_flash(); }
  const std::vector<uint8_t>& data_flash() const { return chip().data_flash(); }
  uint16_t device_type() const { return chip().device_type(); }

  int word_answer_bytes = -1;  // bytes a word read answers; -1: what the chip answers
  bool answer = true;          // false: the target stays silent

 protected:
  static constexpr uint8_t kDeviceCodeMask = 0x3F;
};

}  // namespace velto::files::testing
