// What the fakes of the target chip know of it: the device type, instruction row 0 (word 16 is the
// firmware identity) and the data flash, with the ways a test makes it answer short or not at all.
// FakeTarget serves it as packets behind the scripted driver; FakeTargetReader hands it to the
// loaders directly, with no link at all.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "target/target_commands.h"

namespace velto::files::testing {

struct FakeChip {
  explicit FakeChip(uint16_t type = 0x0202) : device_type(type) {
    row0.fill(target::kErasedInstrWord);
    data_flash.fill(0xFF);
  }

  void SetWord16(uint8_t device_code, uint16_t version) {
    row0[16] = (static_cast<uint32_t>(device_code & 0x3F) << 16) | version;
  }

  // The bytes of a word read from `offset`: the words to the row's end, three bytes each, low
  // byte first, cut to word_answer_bytes and to the 32 bytes an adapter block answer carries.
  std::vector<uint8_t> WordsFrom(int offset) const {
    std::vector<uint8_t> words;
    for (int w = offset; w < target::kWordsPerRow; ++w) {
      for (int b = 0; b < target::kInstrWordBytes; ++b) {
        words.push_back(static_cast<uint8_t>(row0[static_cast<size_t>(w)] >> (8 * b)));
      }
    }
    if (word_answer_bytes >= 0) words.resize(static_cast<size_t>(word_answer_bytes));
    if (words.size() > kMaxBlockAnswer) words.resize(kMaxBlockAnswer);
    return words;
  }

  // The data-flash row at `address` (0xFF outside the flash).
  std::array<uint8_t, target::kDataFlashRowBytes> Row(uint16_t address) const {
    std::array<uint8_t, target::kDataFlashRowBytes> row{};
    const int offset = address - data_flash_start;
    for (int i = 0; i < target::kDataFlashRowBytes; ++i) {
      const int at = offset + i;
      const bool inside = at >= 0 && at < static_cast<int>(data_flash.size());
      row[static_cast<size_t>(i)] = inside ? data_flash[static_cast<size_t>(at)] : 0xFF;
    }
    return row;
  }

  static constexpr size_t kMaxBlockAnswer = 32;

  uint16_t device_type;
  std::array<uint32_t, target::kWordsPerRow> row0{};  // instruction row 0 (22-bit words); erased by default
  std::array<uint8_t, 2048> data_flash{};  // offset 0 = the geometry's start address
  uint16_t data_flash_start = 0x4000;
  int word_answer_bytes = -1;  // bytes a word read answers; -1: words to the row's end
  bool answer = true;          // false: the target stays silent
};

}  // namespace velto::files::testing
