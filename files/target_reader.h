// What the loaders read from the target chip while they load: its device type, which chooses the
// data-flash geometry; instruction word 16, the firmware identity the copy file checks; and its
// data flash, which the copy file carries over. Declared here and implemented above: over the link
// for the programming methods (flash/target_reader.h), by a fake in the tests and fuzz targets.
// The loaders are parsing plus these calls.
#pragma once

#include <cstdint>

namespace velto::files {

// Room ReadInstrWord16 may fill: a block answer's count is one byte.
inline constexpr int kInstrWordReadBytes = 255;

class TargetReader {
 public:
  virtual ~TargetReader() = default;

  // The target's device type. Returns a link::rc code; `type` is 0 unless the read succeeded.
  virtual int ReadDeviceType(uint16_t& type) = 0;

  // Instruction word 16 and what follows it in its row, three bytes a word, low byte first:
  // `count` receives the answer's byte count and that many bytes land in `destination`, which
  // holds kInstrWordReadBytes. A count below 3 is the caller's to judge. Returns a link::rc code.
  virtual int ReadInstrWord16(uint8_t* destination, int& count) = 0;

  // The data flash of the geometry of `device_type` into `destination` (kDataFlashAreaBytes),
  // row by row from offset 0; a row answered short keeps what `destination` held past the answer.
  // The first failing row ends the read with its link::rc code.
  virtual int ReadDataFlash(uint16_t device_type, uint8_t* destination) = 0;
};

}  // namespace velto::files
