// The emulated target chip as a device on a real bus: one 7-bit address (0x0b), where the chip's
// own mode, not the address byte, picks its normal registers or its flash command set. What serves
// an emulated i2c-dev node (the tests' node, emulated by umockdev) puts the chip behind this.
//
// The mode: normal after a reset; set from outside by a test (set_mode) or by the chip's mode
// command, an SMBus write word of kModeCommand with kModeFlashWord (flash) or kModeNormalWord
// (normal), which both views take. Any other word there is not acknowledged.
//
// Plain I2C transfers (no SMBus protocol named) the chip reads by its mode: in normal mode they
// reach its register space (the first byte written is the register offset), except a read of a
// command that has a block register, which answers that block as an SMBus block read does (count,
// then the bytes); longer SMBus blocks than 32 bytes are thus register writes there; in flash mode they
// carry the flash command set, whose commands the chip knows as word or block commands (a word
// write is command, low, high; a block write command, count, data; a read answers the word, or the
// count and the block).
#pragma once

#include <cstdint>
#include <vector>

#include "emu/target_chip.h"

namespace velto::emu {

enum class ChipMode { kNormal, kFlash };

inline constexpr uint8_t kChipAddress7 = kNormalAddress >> 1;  // 0x0b: 0x16 and 0x17 as address bytes
inline constexpr uint8_t kModeCommand = 0xF0;
inline constexpr uint16_t kModeNormalWord = 0x0000;
inline constexpr uint16_t kModeFlashWord = 0x0F1A;

class ChipDevice {
 public:
  explicit ChipDevice(TargetChip& chip, ChipMode mode = ChipMode::kNormal) : chip_(chip), mode_(mode) {}

  ChipMode mode() const { return mode_; }
  void set_mode(ChipMode mode) { mode_ = mode; }
  TargetChip& chip() { return chip_; }

  // Transfers to 7-bit `address7` at chip time `now`; any address but kChipAddress7 is not
  // acknowledged.
  BusStatus ReadWord(uint8_t address7, uint8_t command, Micros now, uint16_t& word);
  BusStatus WriteWord(uint8_t address7, uint8_t command, uint16_t word, Micros now);
  BusStatus ReadBlock(uint8_t address7, uint8_t command, Micros now, std::vector<uint8_t>& data);
  BusStatus WriteBlock(uint8_t address7, uint8_t command, const uint8_t* data, int count, Micros now);
  BusStatus SendCommand(uint8_t address7, uint8_t command, Micros now);
  // Register-addressed I2C access to the normal view's register space.
  BusStatus I2cRead(uint8_t address7, uint8_t offset, int count, std::vector<uint8_t>& data);
  BusStatus I2cReadNext(uint8_t address7, int count, std::vector<uint8_t>& data);
  BusStatus I2cWrite(uint8_t address7, uint8_t offset, const uint8_t* data, int count);

  // Plain I2C: a write of `bytes`; a write of `head` then a read of `length` bytes (repeated start);
  // a read alone.
  BusStatus PlainWrite(uint8_t address7, const std::vector<uint8_t>& bytes, Micros now);
  BusStatus PlainWriteRead(uint8_t address7, const std::vector<uint8_t>& head, int length, Micros now,
                           std::vector<uint8_t>& read);
  BusStatus PlainRead(uint8_t address7, int length, std::vector<uint8_t>& read);

 private:
  // The chip's address byte for the view of the mode; 0 (no device) for another address.
  uint8_t AddressByte(uint8_t address7) const;

  TargetChip& chip_;
  ChipMode mode_;
};

}  // namespace velto::emu
