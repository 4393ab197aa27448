// The memory device on the adapter's I2C port: 256 bytes at device address 0xA0, byte and block
// access under a one-byte word address; the port's power and wire-control settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velto::emu {

inline constexpr uint8_t kI2cMemoryAddress = 0xA0;

class I2cMemory {
 public:
  I2cMemory() { bytes_.fill(0xFF); }
  // False when no device answers at `address` (the device ignores the read/write bit).
  bool Present(uint8_t address) const { return (address & 0xFE) == kI2cMemoryAddress; }
  uint8_t Read(uint8_t word_address) const { return bytes_[word_address]; }
  void Write(uint8_t word_address, uint8_t value) { bytes_[word_address] = value; }
  // Block access wraps at the end of the 256 bytes, as a small memory's address counter does.
  std::vector<uint8_t> ReadBlock(uint8_t word_address, int count) const;
  void WriteBlock(uint8_t word_address, const uint8_t* data, int count);

  std::array<uint8_t, 256>& bytes() { return bytes_; }
  const std::array<uint8_t, 256>& bytes() const { return bytes_; }
  uint8_t power = 0;         // last byte of the power operation
  uint8_t wire_control = 0;  // last byte of the wire-control operation

 private:
  std::array<uint8_t, 256> bytes_;
};

}  // namespace velto::emu
