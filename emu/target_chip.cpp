// The emulated target chip: normal-mode registers at 0x16, flash-mode command set at 0x17.
#include "emu/target_chip.h"

#include <algorithm>
#include <string_view>

#include "emu/adapter_codes.h"
#include "target/target_commands.h"

namespace velto::emu {
namespace {

using target::kErasedInstrWord;
using target::kInstrWordMask;
// All bits set, because programming ANDs new data into a byte: only from this value can any byte
// be reached.
constexpr uint8_t kErasedDataByte = 0xFF;
constexpr int kWordsPerRow = target::kWordsPerRow;
constexpr int kWordBytes = target::kInstrWordBytes;
constexpr int kRowBytes = target::kInstrRowBytes;
constexpr int kDfRowBytes = target::kDataFlashRowBytes;
constexpr int kSelectBytes = 3;                       // row lo, row hi, word offset
constexpr int kProgramInstrBytes = 2 + kRowBytes;     // row lo, row hi, 96 bytes
constexpr int kProgramDataBytes = 1 + kDfRowBytes;    // row number low byte, 32 bytes
// Busy times run from the end of the command's own transfer: address, command, data.
constexpr Micros kWriteWordUs = SmbTransferUs(4);

// Normal-mode word registers that do not read 0: a plausible chip at rest.
struct RegisterDefault {
  uint8_t reg;
  uint16_t value;
};
constexpr RegisterDefault kWordDefaults[] = {
    {0x08, 2982},  // temperature, 0.1 K
    {0x09, 3800},  // voltage, mV
    {0x0D, 50},    // relative charge, %
    {0x0F, 1000},  // remaining capacity
    {0x10, 2000},  // full capacity
    {0x1C, 0x0001},// serial number
};
struct BlockDefault {
  uint8_t reg;
  const char* text;
};
constexpr BlockDefault kBlockDefaults[] = {
    {0x20, "Velto"},
    {0x21, "VT2202"},
    {0x22, "LION"},
};

// Low byte first: bytes 34 12 00 (hex) give 0x001234, then the mask drops bits that lie outside an
// instruction word.
uint32_t Word3(const uint8_t* bytes) {
  return (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) & kInstrWordMask;
}

// The reverse of Word3, low byte first. It appends without clearing `out`, so repeated calls build
// up a row.
void PutWord3(std::vector<uint8_t>& out, uint32_t word) {
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>((word >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>((word >> 16) & 0xFF));
}

}  // namespace

TargetChip::TargetChip() {
  instr_.fill(kErasedInstrWord);
  // Must follow the fill, which would overwrite it.
  instr_[kVersionWordIndex] = kDefaultVersionWord;
  data_.assign(GeometryFor(device_type_).size, kErasedDataByte);
  // A row read that comes before any SetDataFlashAddr starts at the first data-flash byte.
  df_address_ = GeometryFor(device_type_).start;
  for (const RegisterDefault& d : kWordDefaults) words_[d.reg] = d.value;
  for (const BlockDefault& d : kBlockDefaults) {
    std::string_view text(d.text);
    blocks_[d.reg] = std::vector<uint8_t>(text.begin(), text.end());
  }
  // Each byte starts out holding its own offset, so a read of 3 bytes from offset 0x10 gives 10 11
  // 12 (hex) until something is written there.
  for (int i = 0; i < 256; ++i) i2c_space_[i] = static_cast<uint8_t>(i);
}

// The new type may have data flash of another size and start. Bytes keep their index, not their
// address: what was at the old start is now read at the new start. A larger size adds erased
// bytes, a smaller one cuts the tail off. Instruction flash is left as it was.
void TargetChip::set_device_type(uint16_t type) {
  device_type_ = type;
  reserved_ = -1;
  data_.resize(GeometryFor(type).size, kErasedDataByte);
  df_address_ = GeometryFor(type).start;
}

// Takes effect at once and sets no busy time, unlike the erase commands of flash mode. The version
// word lies in instruction flash, so it is erased too; the row selection, the data-flash address
// and the normal-mode registers stay.
void TargetChip::EraseAll() {
  instr_.fill(kErasedInstrWord);
  std::fill(data_.begin(), data_.end(), kErasedDataByte);
}

// Does not check `row`; FlashReadBlock passes the selected row, whose range SelectInstrRow has
// checked.
uint32_t TargetChip::RowSum(int row) const {
  uint32_t sum = 0;
  for (int k = 0; k < kWordsPerRow; ++k) sum += instr_[row * kWordsPerRow + k] & kInstrWordMask;
  return sum;
}

// Adds up the data flash without the reserved bytes at its end and keeps the low 16 bits. For
// example, 1024 counted bytes of 0xFF add up to 0x3FC00 and give 0xFC00.
uint16_t TargetChip::DataFlashSum() const {
  DataFlashGeometry g = geometry();
  // Subtracted as signed numbers, so a reserved part larger than the flash counts as 0 bytes and
  // does not wrap to a huge count.
  int counted = std::max(0, static_cast<int>(data_.size()) - static_cast<int>(g.reserved));
  uint32_t sum = 0;
  for (int i = 0; i < counted; ++i) sum += data_[i];
  return static_cast<uint16_t>(sum);
}

// Turns a chip address into an index in data_, or -1 unless the whole range lies inside. With a
// start of 0x4000 and 2048 bytes, address 0x4020 gives 32, while 0x47F0 with length 32 gives -1,
// as 2032 + 32 passes the end.
int TargetChip::DataFlashIndex(uint32_t address, int length) const {
  DataFlashGeometry g = geometry();
  // Checked before the subtraction, which is unsigned and would wrap.
  if (address < g.start) return -1;
  uint32_t index = address - g.start;
  if (index + static_cast<uint32_t>(length) > data_.size()) return -1;
  return static_cast<int>(index);
}

// ----- SMBus entry points: route by address, refuse while busy -----

BusStatus TargetChip::ReadWord(uint8_t address, uint8_t command, Micros now, uint16_t& word) {
  // Only the chip's own two addresses can be busy; any other is answered as not acknowledged even
  // during an erase.
  if (address == kNormalAddress || address == kFlashAddress) {
    if (Busy(now)) return code::kTargetBusy;
  }
  if (address == kNormalAddress) {
    word = words_[command];
    return kAck;
  }
  if (address == kFlashAddress) return FlashReadWord(command, word);
  return code::kNotAcknowledged;
}

BusStatus TargetChip::WriteWord(uint8_t address, uint8_t command, uint16_t word, Micros now) {
  if (address == kNormalAddress || address == kFlashAddress) {
    if (Busy(now)) return code::kTargetBusy;
  }
  if (address == kNormalAddress) {
    words_[command] = word;
    return kAck;
  }
  if (address == kFlashAddress) return FlashWriteWord(command, word, now);
  return code::kNotAcknowledged;
}

BusStatus TargetChip::ReadBlock(uint8_t address, uint8_t command, Micros now, std::vector<uint8_t>& data) {
  if (address == kNormalAddress || address == kFlashAddress) {
    if (Busy(now)) return code::kTargetBusy;
  }
  if (address == kNormalAddress) {
    auto it = blocks_.find(command);
    // A register without a block is acknowledged with an empty one, not refused.
    data = it == blocks_.end() ? std::vector<uint8_t>{} : it->second;
    return kAck;
  }
  if (address == kFlashAddress) return FlashReadBlock(command, data);
  return code::kNotAcknowledged;
}

BusStatus TargetChip::WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count, Micros now) {
  if (address == kNormalAddress || address == kFlashAddress) {
    if (Busy(now)) return code::kTargetBusy;
  }
  if (address == kNormalAddress) {
    // Replaces the whole block, so a shorter write leaves no tail of the old one. Blocks and words
    // are stored apart: neither kind of write shows in the other's reads.
    blocks_[command].assign(data, data + count);
    return kAck;
  }
  if (address == kFlashAddress) return FlashWriteBlock(command, data, count, now);
  return code::kNotAcknowledged;
}

// The command byte has no effect here; the answer tells only whether the chip is there and ready.
BusStatus TargetChip::SendCommand(uint8_t address, uint8_t /*command*/, Micros now) {
  if (address != kNormalAddress && address != kFlashAddress) return code::kNotAcknowledged;
  return Busy(now) ? code::kTargetBusy : kAck;
}

// ----- I2C-style access over SMBus (normal view) -----

BusStatus TargetChip::I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) {
  // The I2C calls take no time and so never answer busy, even while a flash command runs.
  if (address != kNormalAddress) return code::kNotAcknowledged;
  i2c_pointer_ = offset;
  return I2cReadNext(address, count, data);
}

BusStatus TargetChip::I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) {
  if (address != kNormalAddress) return code::kNotAcknowledged;
  data.clear();
  // The pointer stays after the last byte read, so the next I2cReadNext goes on from there: 4
  // bytes from 0x10 leave it at 0x14.
  for (int i = 0; i < count; ++i) data.push_back(i2c_space_[i2c_pointer_++]);
  return kAck;
}

BusStatus TargetChip::I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) {
  if (address != kNormalAddress) return code::kNotAcknowledged;
  // Reads and writes share this pointer, so an I2cReadNext after a write starts behind the last
  // byte written.
  i2c_pointer_ = offset;
  for (int i = 0; i < count; ++i) i2c_space_[i2c_pointer_++] = data[i];
  return kAck;
}

// ----- Flash mode -----

BusStatus TargetChip::FlashReadWord(uint8_t command, uint16_t& word) {
  switch (command) {
    case target::ReadDeviceType: word = device_type_; return kAck;
    case target::ReadDataFlashSum: word = DataFlashSum(); return kAck;
    default: return code::kNotAcknowledged;
  }
}

BusStatus TargetChip::FlashWriteWord(uint8_t command, uint16_t word, Micros now) {
  switch (command) {
    case target::EraseInstrFlash:
      // Any other word is refused before anything is erased or the busy time set.
      if (word != target::kFlashEraseEnableWord) return code::kNotAcknowledged;
      instr_.fill(kErasedInstrWord);
      busy_until_ = now + kWriteWordUs + kMassEraseBusyUs;
      return kAck;
    case target::EraseDataFlash:
      if (word != target::kFlashEraseEnableWord) return code::kNotAcknowledged;
      std::fill(data_.begin(), data_.end(), kErasedDataByte);
      busy_until_ = now + kWriteWordUs + kMassEraseBusyUs;
      return kAck;
    case target::EraseDataFlashRow: {
      // Here the word is the full row number counted from address 0: with 32-byte rows, row 0x200
      // is address 0x4000. Rows outside the data flash are refused.
      int index = DataFlashIndex(static_cast<uint32_t>(word) * kDfRowBytes, kDfRowBytes);
      if (index < 0) return code::kNotAcknowledged;
      std::fill_n(data_.begin() + index, kDfRowBytes, kErasedDataByte);
      busy_until_ = now + kWriteWordUs + kRowEraseBusyUs;
      return kAck;
    }
    case target::SetDataFlashAddr:
      // Taken unchecked and need not be the start of a row; ReadDataFlashRow checks the range when
      // it uses it.
      df_address_ = word;
      return kAck;
    default: return code::kNotAcknowledged;
  }
}

BusStatus TargetChip::FlashReadBlock(uint8_t command, std::vector<uint8_t>& data) {
  data.clear();
  // Set by SelectInstrRow only; programming a row carries its own row number and does not move the
  // selection.
  int base = selected_row_ * kWordsPerRow;
  switch (command) {
    case target::ReadInstrWord:
      // Runs from the selected word to the end of the row: an offset two words short of the end
      // gives 2 words, 6 bytes.
      for (int k = selected_offset_; k < kWordsPerRow; ++k) PutWord3(data, instr_[base + k]);
      return kAck;
    case target::ReadInstrRow:
      for (int k = 0; k < kWordsPerRow; ++k) PutWord3(data, instr_[base + k]);
      return kAck;
    case target::ReadInstrRowSum: {
      uint32_t sum = RowSum(selected_row_);
      // Low byte first: a sum of 0x00012345 goes out as 45 23 01 00.
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(sum >> (8 * i)));
      return kAck;
    }
    case target::ReadDataFlashRow: {
      // The read does not advance the address, so the host must set it again for each new row.
      int index = DataFlashIndex(df_address_, kDfRowBytes);
      if (index < 0) return code::kNotAcknowledged;
      data.assign(data_.begin() + index, data_.begin() + index + kDfRowBytes);
      return kAck;
    }
    default: return code::kNotAcknowledged;
  }
}

BusStatus TargetChip::FlashWriteBlock(uint8_t command, const uint8_t* data, int count, Micros now) {
  switch (command) {
    case target::SelectInstrRow: {
      if (count != kSelectBytes) return code::kNotAcknowledged;
      int row = data[0] | (data[1] << 8);
      // Both limits are checked before either field changes: a refused selection leaves the old
      // one, and later reads stay inside instr_.
      if (row >= kInstrRows || data[2] >= kWordsPerRow) return code::kNotAcknowledged;
      selected_row_ = row;
      selected_offset_ = data[2];
      return kAck;
    }
    case target::ProgramInstrRow: {
      if (count != kProgramInstrBytes) return code::kNotAcknowledged;
      int row = data[0] | (data[1] << 8);
      if (row >= kInstrRows) return code::kNotAcknowledged;
      // Programming only clears bits: a 1 written over a 0 stays 0 until the next erase.
      for (int k = 0; k < kWordsPerRow; ++k) instr_[row * kWordsPerRow + k] &= Word3(data + 2 + kWordBytes * k);
      // The 3 are address, command and byte count: a 98-byte block takes 101 bytes on the bus
      // before the programming time starts.
      busy_until_ = now + SmbTransferUs(3 + count) + kRowProgramBusyUs;
      return kAck;
    }
    case target::ProgramDataFlashRow: {
      if (count != kProgramDataBytes) return code::kNotAcknowledged;
      // The row number travels as its low byte: rebuild it relative to the first data-flash row.
      uint8_t first_low = static_cast<uint8_t>(geometry().start / kDfRowBytes);
      // The cast wraps modulo 256, so rows past a low-byte rollover still come out right:
      // first_low 0xF0 and data[0] 0x05 give 0x15, row 21, index 672. A number below the first row
      // wraps to a high one, which the size check refuses if the flash is smaller.
      int relative = static_cast<uint8_t>(data[0] - first_low);
      int index = relative * kDfRowBytes;
      if (index + kDfRowBytes > static_cast<int>(data_.size())) return code::kNotAcknowledged;
      // Clears bits only, as above: 0xF0 written over 0x3C leaves 0x30.
      for (int i = 0; i < kDfRowBytes; ++i) data_[index + i] &= data[1 + i];
      busy_until_ = now + SmbTransferUs(3 + count) + kRowProgramBusyUs;
      return kAck;
    }
    default: return code::kNotAcknowledged;
  }
}

}  // namespace velto::emu
