// What the last S-record method on this thread found beyond its result code: where its image load
// stopped, and for a comparison where the target first differs from the image and how much of it
// does. The methods return only their codes; a host (the command line) asks here after the call
// to say which file and line failed, or what a comparison that found a difference saw.
#pragma once

#include <cstdint>
#include <optional>

#include "files/load_stop.h"

namespace velto::flash {

// The S-record address of instruction word 0 and of data-flash offset 0, as the loader places them.
inline constexpr uint32_t kInstrSrecBase = 0x100000;
inline constexpr uint32_t kDataFlashSrecBase = 0x4000;

// One place where the image and the target differ.
struct Difference {
  uint32_t index = 0;    // instruction word index, or data-flash byte offset
  uint32_t address = 0;  // its S-record address
  uint32_t image = 0;    // the image's value (a 22-bit word, or a byte)
  uint32_t target = 0;   // what the target read back
};

struct CompareReport {
  bool compared = false;  // the target was read and compared (result 0 or a difference)
  uint32_t words_compared = 0;
  uint32_t bytes_compared = 0;
  uint32_t differing_words = 0;
  uint32_t differing_bytes = 0;
  std::optional<Difference> first_word;
  std::optional<Difference> first_byte;
};

// Where the last ProgramFromSrec / ProgramFromSrecWithCfg / CompareSrecWithCfg on this thread
// stopped loading its files ({kNone, 0} after a load that succeeded).
files::LoadStop LastLoadStop();
// What the last CompareSrecWithCfg on this thread compared (compared == false when it stopped
// before reading the target).
CompareReport LastCompareReport();

// Set by the methods.
void SetLastLoadStop(const files::LoadStop& stop);
void SetLastCompareReport(const CompareReport& report);

}  // namespace velto::flash
