// The target chip on the SMBus port: a normal-mode view at address byte 0x16 (word and block
// registers, and an I2C-style register space for the I2C-over-SMBus commands) and the flash-mode
// command set at 0x17, with flash that behaves like flash and busy times judged in adapter time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "emu/adapter_codes.h"
#include "emu/geometry.h"
#include "emu/timing.h"

namespace velto::emu {

inline constexpr uint8_t kNormalAddress = 0x16;
inline constexpr uint8_t kFlashAddress = 0x17;
inline constexpr uint16_t kDefaultDeviceType = 0x0202;
inline constexpr uint32_t kDefaultVersionWord = (0x02u << 16) | 0x0110u;  // device code 2, firmware 0x0110


class TargetChip {
 public:
  TargetChip();

  // SMBus transfers, as the adapter carries them out starting at adapter time `now`. While the chip
  // is busy from an earlier erase or program, both addresses refuse with kTargetBusy.
  BusStatus ReadWord(uint8_t address, uint8_t command, Micros now, uint16_t& word);
  BusStatus WriteWord(uint8_t address, uint8_t command, uint16_t word, Micros now);
  BusStatus ReadBlock(uint8_t address, uint8_t command, Micros now, std::vector<uint8_t>& data);
  BusStatus WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count, Micros now);
  BusStatus SendCommand(uint8_t address, uint8_t command, Micros now);

  // I2C-style block access over the SMBus port (normal view only): `count` bytes of the register
  // space from `offset`; the no-command read continues where the last access ended.
  BusStatus I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data);
  BusStatus I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data);
  BusStatus I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count);

  // Direct access for tests, tools and the state file.
  uint16_t device_type() const { return device_type_; }
  // Resizes the data flash to the new geometry (contents kept, new bytes 0xFF) and points the
  // data-flash address at its first byte, as after a reset.
  void set_device_type(uint16_t type);
  DataFlashGeometry geometry() const {
    DataFlashGeometry g = GeometryFor(device_type_);
    if (reserved_ >= 0) g.reserved = static_cast<uint16_t>(reserved_);
    return g;
  }
  // A reserved tail unlike the type's, for tests of the reserved size a host is given; until the
  // next set_device_type.
  void set_reserved(uint16_t bytes) { reserved_ = bytes; }
  std::array<uint32_t, kInstrWords>& instr_flash() { return instr_; }
  const std::array<uint32_t, kInstrWords>& instr_flash() const { return instr_; }
  std::vector<uint8_t>& data_flash() { return data_; }  // geometry().size bytes from geometry().start
  const std::vector<uint8_t>& data_flash() const { return data_; }
  std::array<uint16_t, 256>& word_registers() { return words_; }
  std::map<uint8_t, std::vector<uint8_t>>& block_registers() { return blocks_; }
  std::array<uint8_t, 256>& i2c_registers() { return i2c_space_; }
  const std::array<uint16_t, 256>& word_registers() const { return words_; }
  const std::map<uint8_t, std::vector<uint8_t>>& block_registers() const { return blocks_; }
  const std::array<uint8_t, 256>& i2c_registers() const { return i2c_space_; }

  uint32_t RowSum(int row) const;       // sum of the row's words, low 22 bits each
  uint16_t DataFlashSum() const;        // 16-bit sum of the data flash without its reserved tail
  Micros busy_until() const { return busy_until_; }
  void EraseAll();                      // both flashes erased; registers and device type kept

 private:
  BusStatus FlashReadWord(uint8_t command, uint16_t& word);
  BusStatus FlashWriteWord(uint8_t command, uint16_t word, Micros now);
  BusStatus FlashReadBlock(uint8_t command, std::vector<uint8_t>& data);
  BusStatus FlashWriteBlock(uint8_t command, const uint8_t* data, int count, Micros now);
  int DataFlashIndex(uint32_t address, int length) const;  // -1 when outside the data flash
  bool Busy(Micros now) const { return now < busy_until_; }

  uint16_t device_type_ = kDefaultDeviceType;
  int reserved_ = -1;  // the type's own
  std::array<uint32_t, kInstrWords> instr_{};
  std::vector<uint8_t> data_;
  std::array<uint16_t, 256> words_{};
  std::map<uint8_t, std::vector<uint8_t>> blocks_;
  std::array<uint8_t, 256> i2c_space_{};
  uint8_t i2c_pointer_ = 0;
  int selected_row_ = 0;
  int selected_offset_ = 0;
  uint16_t df_address_ = 0;
  Micros busy_until_ = 0;
};

}  // namespace velto::emu
