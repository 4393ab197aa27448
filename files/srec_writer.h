// Writes what ReadFlash returns as an S-record file the loader reads back to the same flash:
// instruction word w at 0x100000 + 4w (a zero byte, then the word high byte first), the data
// flash at its own address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto::files {

// The S-record lines themselves (S0, S3 data records of 32 bytes in ascending address order, S5,
// S7).
std::string FlashSrecText(uint32_t data_flash_address, const std::vector<uint8_t>& data_flash,
                          const std::vector<uint32_t>& instr_words);

}  // namespace velto::files
