// Block access of the I2C memory.
#include "emu/i2c_memory.h"

namespace velto::emu {

// Copies runs of bytes out of and into the memory; the cast wraps the index, so two bytes from
// 0xFF touch 0xFF, then 0x00.
std::vector<uint8_t> I2cMemory::ReadBlock(uint8_t word_address, int count) const {
  std::vector<uint8_t> data;
  for (int i = 0; i < count; ++i) data.push_back(bytes_[static_cast<uint8_t>(word_address + i)]);
  return data;
}

void I2cMemory::WriteBlock(uint8_t word_address, const uint8_t* data, int count) {
  // Beyond 256 bytes the later ones overwrite the first.
  for (int i = 0; i < count; ++i) bytes_[static_cast<uint8_t>(word_address + i)] = data[i];
}

}  // namespace velto::emu
