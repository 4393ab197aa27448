// A target reader over a FakeChip, with no link: the loaders' reads answered from memory, or all
// refused with one code. For the loaders' unit tests and the copy-file fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "files/target_reader.h"
#include "link/result_codes.h"
#include "target/target_config.h"
#include "tests/files/fake_chip.h"

namespace velto::files::testing {

class FakeTargetReader : public FakeChip, public TargetReader {
 public:
  explicit FakeTargetReader(uint16_t type = 0x0202) : FakeChip(type) {}

  int failure = link::rc::kNoAnswer;  // what every read returns while `answer` is false

  int ReadDeviceType(uint16_t& type) override {
    type = 0;
    if (!Answered()) return failure;
    type = device_type;
    return link::rc::kOk;
  }

  int ReadInstrWord16(uint8_t* destination, int& count) override {
    if (!Answered()) return failure;
    const std::vector<uint8_t> words = WordsFrom(16);
    count = static_cast<int>(words.size());
    std::copy(words.begin(), words.end(), destination);
    return link::rc::kOk;
  }

  // Row by row over the geometry, as the target is read over the link.
  int ReadDataFlash(uint16_t type, uint8_t* destination) override {
    const target::TargetGeometry geometry = target::LookupTargetGeometry(type);
    const uint32_t start = geometry.DataFlashStartAddr & 0xFFFF;
    const uint32_t rows = std::min<uint32_t>(geometry.DataFlashSz, target::kDataFlashAreaBytes) /
                          target::kDataFlashRowBytes;
    for (uint32_t i = 0; i < rows; ++i) {
      if (!Answered()) return failure;
      const auto row = Row(static_cast<uint16_t>(start + target::kDataFlashRowBytes * i));
      std::memcpy(destination + target::kDataFlashRowBytes * i, row.data(), row.size());
    }
    return link::rc::kOk;
  }

  int Reads() const { return reads_; }  // answered reads (each data-flash row is one)

 private:
  bool Answered() {
    if (answer) ++reads_;
    return answer;
  }

  int reads_ = 0;
};

}  // namespace velto::files::testing
