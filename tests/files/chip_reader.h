// A target reader over the emulator's chip, with no link: the loaders' reads carried out by the
// chip's own flash-mode commands, or all refused with one code. For the loaders' unit tests and
// the copy-file fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/target_reader.h"
#include "link/result_codes.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "tests/files/chip_target.h"

namespace velto::files::testing {

class ChipReader : public ChipTarget, public TargetReader {
 public:
  explicit ChipReader(uint16_t type = emu::kDefaultDeviceType) { chip_.set_device_type(type); }

  emu::TargetChip& chip() override { return chip_; }
  const emu::TargetChip& chip() const override { return chip_; }

  int failure = link::rc::kNoAnswer;  // what every read returns while `answer` is false

  int ReadDeviceType(uint16_t& type) override {
    type = 0;
    if (!Answered()) return failure;
    uint16_t word = 0;
    if (chip_.ReadWord(emu::kFlashAddress, target::ReadDeviceType, kNow, word) != emu::kAck) return kRefused;
    type = word;
    return link::rc::kOk;
  }

  int ReadInstrWord16(uint8_t* destination, int& count) override {
    if (!Answered()) return failure;
    const uint8_t select[] = {0, 0, static_cast<uint8_t>(kIdentityWord)};  // row 0, word 16
    std::vector<uint8_t> words;
    if (chip_.WriteBlock(emu::kFlashAddress, target::SelectInstrRow, select, sizeof select, kNow) != emu::kAck ||
        chip_.ReadBlock(emu::kFlashAddress, target::ReadInstrWord, kNow, words) != emu::kAck) {
      return kRefused;
    }
    if (word_answer_bytes >= 0) words.resize(std::min(words.size(), static_cast<size_t>(word_answer_bytes)));
    count = static_cast<int>(std::min(words.size(), static_cast<size_t>(kInstrWordReadBytes)));
    std::copy_n(words.begin(), count, destination);
    return link::rc::kOk;
  }

  // Row by row over the host's geometry, as the target is read over the link; a row outside the
  // chip's data flash is refused, as the chip refuses it.
  int ReadDataFlash(uint16_t type, uint8_t* destination) override {
    const target::TargetGeometry geometry = target::LookupTargetGeometry(type);
    const uint32_t start = geometry.DataFlashStartAddr & 0xFFFF;
    const uint32_t rows = std::min<uint32_t>(geometry.DataFlashSz, target::kDataFlashAreaBytes) /
                          target::kDataFlashRowBytes;
    for (uint32_t i = 0; i < rows; ++i) {
      if (!Answered()) return failure;
      const auto address = static_cast<uint16_t>(start + target::kDataFlashRowBytes * i);
      std::vector<uint8_t> row;
      if (chip_.WriteWord(emu::kFlashAddress, target::SetDataFlashAddr, address, kNow) != emu::kAck ||
          chip_.ReadBlock(emu::kFlashAddress, target::ReadDataFlashRow, kNow, row) != emu::kAck) {
        return kRefused;
      }
      std::memcpy(destination + target::kDataFlashRowBytes * i, row.data(), row.size());
    }
    return link::rc::kOk;
  }

  int Reads() const { return reads_; }  // answered reads (each data-flash row is one)

 private:
  // Reads take no modelled time: nothing here erases or programs, so the chip is never busy.
  static constexpr emu::Micros kNow = 0;
  // What a read the chip refuses returns: the link reports the adapter's error answer so.
  static constexpr int kRefused = link::rc::kAdapterStatus1;

  bool Answered() {
    if (answer) ++reads_;
    return answer;
  }

  emu::TargetChip chip_;
  int reads_ = 0;
};

}  // namespace velto::files::testing
