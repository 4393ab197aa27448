// The emulated chip at one 7-bit address: each transfer handed to the view of the chip's mode.
#include "emu/chip_device.h"

#include <cstddef>

#include "target/target_commands.h"

namespace velto::emu {
namespace {

constexpr int kWordWriteBytes = 3;  // command, low, high
constexpr uint8_t kPadByte = 0xFF;  // what a chip sends past the end of its answer

// The flash command set's word commands; the others are block commands.
bool IsWordCommand(uint8_t command) {
  switch (command) {
    case target::EraseInstrFlash:
    case target::SetDataFlashAddr:
    case target::ReadDeviceType:
    case target::ReadDataFlashSum:
    case target::EraseDataFlashRow:
    case target::EraseDataFlash: return true;
    default: return false;
  }
}

}  // namespace

uint8_t ChipDevice::AddressByte(uint8_t address7) const {
  if (address7 != kChipAddress7) return 0;
  return mode_ == ChipMode::kFlash ? kFlashAddress : kNormalAddress;
}

BusStatus ChipDevice::ReadWord(uint8_t address7, uint8_t command, Micros now, uint16_t& word) {
  return chip_.ReadWord(AddressByte(address7), command, now, word);
}

BusStatus ChipDevice::WriteWord(uint8_t address7, uint8_t command, uint16_t word, Micros now) {
  if (address7 == kChipAddress7 && command == kModeCommand) {
    if (word != kModeFlashWord && word != kModeNormalWord) return code::kNotAcknowledged;
    mode_ = word == kModeFlashWord ? ChipMode::kFlash : ChipMode::kNormal;
    return kAck;
  }
  return chip_.WriteWord(AddressByte(address7), command, word, now);
}

BusStatus ChipDevice::ReadBlock(uint8_t address7, uint8_t command, Micros now, std::vector<uint8_t>& data) {
  return chip_.ReadBlock(AddressByte(address7), command, now, data);
}

BusStatus ChipDevice::WriteBlock(uint8_t address7, uint8_t command, const uint8_t* data, int count, Micros now) {
  return chip_.WriteBlock(AddressByte(address7), command, data, count, now);
}

BusStatus ChipDevice::SendCommand(uint8_t address7, uint8_t command, Micros now) {
  return chip_.SendCommand(AddressByte(address7), command, now);
}

// The register space belongs to the normal view, whatever the mode.
BusStatus ChipDevice::I2cRead(uint8_t address7, uint8_t offset, int count, std::vector<uint8_t>& data) {
  return chip_.I2cRead(address7 == kChipAddress7 ? kNormalAddress : 0, offset, count, data);
}

BusStatus ChipDevice::I2cReadNext(uint8_t address7, int count, std::vector<uint8_t>& data) {
  return chip_.I2cReadNext(address7 == kChipAddress7 ? kNormalAddress : 0, count, data);
}

BusStatus ChipDevice::I2cWrite(uint8_t address7, uint8_t offset, const uint8_t* data, int count) {
  return chip_.I2cWrite(address7 == kChipAddress7 ? kNormalAddress : 0, offset, data, count);
}

BusStatus ChipDevice::PlainWrite(uint8_t address7, const std::vector<uint8_t>& bytes, Micros now) {
  if (address7 != kChipAddress7 || bytes.empty()) return code::kNotAcknowledged;
  const int count = static_cast<int>(bytes.size());
  const bool word_sized = count == kWordWriteBytes;
  const auto word = [&] { return static_cast<uint16_t>(bytes[1] | (bytes[2] << 8)); };
  if (word_sized && bytes[0] == kModeCommand) return WriteWord(address7, bytes[0], word(), now);
  if (mode_ == ChipMode::kNormal) return I2cWrite(address7, bytes[0], bytes.data() + 1, count - 1);
  if (word_sized && IsWordCommand(bytes[0])) return WriteWord(address7, bytes[0], word(), now);
  // A block: command, count, data; a count that disagrees with the bytes is not taken.
  if (count < 2 || bytes[1] != count - 2) return code::kNotAcknowledged;
  return WriteBlock(address7, bytes[0], bytes.data() + 2, count - 2, now);
}

BusStatus ChipDevice::PlainWriteRead(uint8_t address7, const std::vector<uint8_t>& head, int length, Micros now,
                                     std::vector<uint8_t>& read) {
  if (address7 != kChipAddress7 || head.empty()) return code::kNotAcknowledged;
  const bool block_register = chip_.block_registers().count(head[0]) != 0;
  if (mode_ == ChipMode::kNormal && !(head.size() == 1 && block_register)) {
    if (head.size() > 1) {
      BusStatus status = I2cWrite(address7, head[0], head.data() + 1, static_cast<int>(head.size()) - 1);
      if (status != kAck) return status;
    }
    return I2cRead(address7, head[0], length, read);
  }
  std::vector<uint8_t> answer;
  if (mode_ == ChipMode::kFlash && IsWordCommand(head[0])) {
    uint16_t word = 0;
    BusStatus status = ReadWord(address7, head[0], now, word);
    if (status != kAck) return status;
    answer = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  } else {
    std::vector<uint8_t> block;
    BusStatus status = ReadBlock(address7, head[0], now, block);
    if (status != kAck) return status;
    answer.push_back(static_cast<uint8_t>(block.size()));
    answer.insert(answer.end(), block.begin(), block.end());
  }
  answer.resize(static_cast<size_t>(length), kPadByte);
  read = std::move(answer);
  return kAck;
}

BusStatus ChipDevice::PlainRead(uint8_t address7, int length, std::vector<uint8_t>& read) {
  return I2cReadNext(address7, length, read);
}

}  // namespace velto::emu
