// The emulated buses: each transfer carried out on the emulated devices, then its bus time spent.
// A refused transfer costs the address byte only.
#include "emu/emulated_bus.h"

#include "emu/adapter_codes.h"

namespace velto::emu {
namespace {

// Carries out the adapter's bus operations on four emulated devices and keeps one modelled clock,
// now_, which transfers on the SMBus, I2C and single-wire ports move on through Spend. The SMBus
// operations hand the chip now_ before the cost is added, so the chip judges a transfer by the
// time it starts. Port settings and GPIO operations return at once and leave the clock alone.
constexpr Micros kRefusedUs = SmbTransferUs(1);
// Eight bits a byte with no acknowledge bit: three bytes cost 24 bit times.
constexpr Micros WireUs(int bytes) { return static_cast<Micros>(bytes) * 8 * kWireBitUs; }

}  // namespace

// ----- the SMBus port: the target chip -----

BusStatus EmulatedBus::ReadWord(uint8_t address, uint8_t command, uint16_t& word) {
  BusStatus s = chip.ReadWord(address, command, now_, word);
  // Five bytes: address, command, the address again for the read, then the two data bytes.
  return Spend(s, s == kAck ? SmbTransferUs(5) : kRefusedUs);
}

BusStatus EmulatedBus::WriteWord(uint8_t address, uint8_t command, uint16_t word) {
  BusStatus s = chip.WriteWord(address, command, word, now_);
  return Spend(s, s == kAck ? SmbTransferUs(4) : kRefusedUs);
}

BusStatus EmulatedBus::ReadBlock(uint8_t address, uint8_t command, int max, std::vector<uint8_t>& data) {
  BusStatus s = chip.ReadBlock(address, command, now_, data);
  if (s != kAck) return Spend(s, kRefusedUs);
  // Cut before the cost is worked out, so only bytes the caller gets are paid for: 32 bytes from
  // the chip with max 8 cost 4 + 8 = 12 bytes.
  if (static_cast<int>(data.size()) > max) data.resize(max);
  return Spend(s, SmbTransferUs(4 + static_cast<int>(data.size())));
}

BusStatus EmulatedBus::WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count) {
  BusStatus s = chip.WriteBlock(address, command, data, count, now_);
  // The 3 are the address, the command and the block's count byte.
  return Spend(s, s == kAck ? SmbTransferUs(3 + count) : kRefusedUs);
}

BusStatus EmulatedBus::SendCommand(uint8_t address, uint8_t command) {
  return Spend(chip.SendCommand(address, command, now_), SmbTransferUs(2));
}

// ----- I2C on the SMBus port: the chip's register space -----

BusStatus EmulatedBus::I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) {
  BusStatus s = chip.I2cRead(address, offset, count, data);
  return Spend(s, s == kAck ? SmbTransferUs(3 + count) : kRefusedUs);
}

BusStatus EmulatedBus::I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) {
  return Spend(chip.I2cWrite(address, offset, data, count), SmbTransferUs(2 + count));
}

BusStatus EmulatedBus::I2cWriteRead(uint8_t address, uint8_t offset, const uint8_t* data, int write_count,
                                    int read_count, std::vector<uint8_t>& read) {
  BusStatus s = chip.I2cWrite(address, offset, data, write_count);
  // A refused write ends the operation here, with `read` left as the caller passed it.
  if (s != kAck) return Spend(s, kRefusedUs);
  // Reads from the same offset the write began at, not from after the bytes written.
  chip.I2cRead(address, offset, read_count, read);
  return Spend(kAck, SmbTransferUs(4 + write_count + read_count));
}

BusStatus EmulatedBus::I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) {
  // No offset is passed: where the read goes on from is for the chip to know.
  BusStatus s = chip.I2cReadNext(address, count, data);
  return Spend(s, s == kAck ? SmbTransferUs(2 + count) : kRefusedUs);
}

// ----- the I2C port: the memory -----

BusStatus EmulatedBus::I2cPortPower(uint8_t setting) {
  // Only recorded: the memory answers whatever the setting.
  i2c.power = setting;
  return kAck;
}

BusStatus EmulatedBus::I2cPortWireControl(uint8_t setting) {
  i2c.wire_control = setting;
  return kAck;
}

BusStatus EmulatedBus::I2cPortReadByte(uint8_t address, uint8_t word_address, uint8_t& value) {
  // Checked before the memory is touched, since its own accessors take no device address.
  if (!i2c.Present(address)) return Spend(code::kNotAcknowledged, kRefusedUs);
  value = i2c.Read(word_address);
  return Spend(kAck, SmbTransferUs(4));
}

BusStatus EmulatedBus::I2cPortWriteByte(uint8_t address, uint8_t word_address, uint8_t value) {
  if (!i2c.Present(address)) return Spend(code::kNotAcknowledged, kRefusedUs);
  i2c.Write(word_address, value);
  return Spend(kAck, SmbTransferUs(3));
}

BusStatus EmulatedBus::I2cPortReadBlock(uint8_t address, uint8_t word_address, int count, std::vector<uint8_t>& data) {
  if (!i2c.Present(address)) return Spend(code::kNotAcknowledged, kRefusedUs);
  data = i2c.ReadBlock(word_address, count);
  return Spend(kAck, SmbTransferUs(3 + count));
}

BusStatus EmulatedBus::I2cPortWriteBlock(uint8_t address, uint8_t word_address, const uint8_t* data, int count) {
  if (!i2c.Present(address)) return Spend(code::kNotAcknowledged, kRefusedUs);
  i2c.WriteBlock(word_address, data, count);
  return Spend(kAck, SmbTransferUs(2 + count));
}

// ----- single wire -----

BusStatus EmulatedBus::WireRead(adapter::WireBus bus, uint8_t command, uint16_t& value) {
  value = wire.Read(bus, command);
  // The command byte plus the value: two bytes on HDQ16, one elsewhere.
  return Spend(kAck, WireUs(bus == adapter::WireBus::kHdq16 ? 3 : 2));
}

// `bytes` must hold at least two, the command and one data byte, as bytes[1] is read whatever
// `count` says.
BusStatus EmulatedBus::WireWrite(adapter::WireBus bus, const uint8_t* bytes, int count) {
  // A word follows the command byte on HDQ16; elsewhere a byte (and, for a write with assert, the
  // assert byte, which only costs time).
  uint16_t value = bytes[1];
  // Low byte first: 0x34 then 0x12 gives 0x1234.
  if (count > 2 && bus == adapter::WireBus::kHdq16) value = static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));
  wire.Write(bus, bytes[0], value);
  return Spend(kAck, WireUs(count));
}

BusStatus EmulatedBus::LineControl(uint8_t mode, uint8_t selector) {
  wire.LineControl(mode, selector);
  return Spend(kAck, WireUs(1));
}

// ----- GPIO -----

BusStatus EmulatedBus::GpioMask(uint8_t outputs) {
  gpio.direction = outputs;
  return kAck;
}

BusStatus EmulatedBus::GpioWrite(uint8_t levels, uint8_t mask) {
  // Lines outside `mask` keep their level: latch 0xF0 with levels 0x0F and mask 0x3C becomes 0xC0
  // | 0x0C = 0xCC. An input line's bit is latched too, and shows once the line is made an output.
  gpio.latch = static_cast<uint8_t>((gpio.latch & ~mask) | (levels & mask));
  return kAck;
}

BusStatus EmulatedBus::GpioRead(uint8_t mask, uint8_t& levels) {
  // Outputs read back their latch, inputs their own level, and lines outside `mask` read 0:
  // direction 0x0F, latch 0x05 and inputs 0xFF give 0xF5, which mask 0x3C cuts to 0x34.
  levels = static_cast<uint8_t>(gpio.Levels() & mask);
  return kAck;
}

}  // namespace velto::emu
