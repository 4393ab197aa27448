// What the adapter carries its requests out on: its ports as one interface. The adapter parses
// packets and builds answers; a Bus does the transfers. The emulated board's bus is the emulated
// chip and its neighbours (emu/emulated_bus.h); a real bus is a Linux i2c-dev node.
//
// Addresses are the adapter's 8-bit address bytes: the upper seven bits name the device, bit 0 is
// the read/write bit of the adapter's own framing (0x16 and 0x17 both reach 7-bit 0x0b). Every
// transfer returns kAck or the adapter code of its error answer (adapter/codes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "adapter/codes.h"
#include "adapter/timing.h"

namespace velto::adapter {

enum class WireBus { kDq, kHdq8, kHdq16, kSdq };

class Bus {
 public:
  virtual ~Bus() = default;

  // ----- the SMBus port -----
  virtual BusStatus ReadWord(uint8_t address, uint8_t command, uint16_t& word) = 0;
  virtual BusStatus WriteWord(uint8_t address, uint8_t command, uint16_t word) = 0;
  // A block read keeps at most `max` bytes: what the answer can hold.
  virtual BusStatus ReadBlock(uint8_t address, uint8_t command, int max, std::vector<uint8_t>& data) = 0;
  virtual BusStatus WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count) = 0;
  virtual BusStatus SendCommand(uint8_t address, uint8_t command) = 0;

  // ----- I2C transfers on the SMBus port: `count` bytes from register `offset` -----
  virtual BusStatus I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) = 0;
  virtual BusStatus I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) = 0;
  // Writes `write_count` bytes at `offset`, then reads `read_count` from `offset`.
  virtual BusStatus I2cWriteRead(uint8_t address, uint8_t offset, const uint8_t* data, int write_count,
                                 int read_count, std::vector<uint8_t>& read) = 0;
  // Reads on from where the device's register pointer stands.
  virtual BusStatus I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) = 0;

  // ----- the I2C port (a memory-style device: one-byte word address) -----
  virtual BusStatus I2cPortPower(uint8_t setting) = 0;
  virtual BusStatus I2cPortWireControl(uint8_t setting) = 0;
  virtual BusStatus I2cPortReadByte(uint8_t address, uint8_t word_address, uint8_t& value) = 0;
  virtual BusStatus I2cPortWriteByte(uint8_t address, uint8_t word_address, uint8_t value) = 0;
  virtual BusStatus I2cPortReadBlock(uint8_t address, uint8_t word_address, int count, std::vector<uint8_t>& data) = 0;
  virtual BusStatus I2cPortWriteBlock(uint8_t address, uint8_t word_address, const uint8_t* data, int count) = 0;

  // ----- single wire: `bytes` is what the write puts on the line, command byte first -----
  virtual BusStatus WireRead(WireBus bus, uint8_t command, uint16_t& value) = 0;
  virtual BusStatus WireWrite(WireBus bus, const uint8_t* bytes, int count) = 0;
  virtual BusStatus LineControl(uint8_t mode, uint8_t selector) = 0;

  // ----- GPIO lines -----
  virtual BusStatus GpioMask(uint8_t outputs) = 0;
  virtual BusStatus GpioWrite(uint8_t levels, uint8_t mask) = 0;
  virtual BusStatus GpioRead(uint8_t mask, uint8_t& levels) = 0;

  // ----- time -----
  // The delay command: modelled time on an emulated bus, a real pause on a real one.
  virtual void Delay(Micros us) = 0;
  // Modelled time spent on the bus so far (transfers and delays); 0 on a real bus, which spends
  // real time instead.
  virtual Micros ModelledTime() const = 0;

  // ----- what the bus can carry -----
  // False, with the reason, when the bus cannot carry a flash run's transfers (98-byte row writes,
  // 96-byte row reads): the adapter then refuses the run's erases, so nothing is erased.
  virtual bool CarriesFlashRun(std::string& why) const {
    (void)why;
    return true;
  }

  // Why a transfer was refused or failed, in words ("this bus carries SMBus blocks of at most 32
  // bytes"), for whoever listens: the answer packet has room for a code only.
  using MessageSink = std::function<void(const std::string&)>;
  void set_message_sink(MessageSink sink) { sink_ = std::move(sink); }
  void Tell(const std::string& message) const {
    if (sink_) sink_(message);
  }

 private:
  MessageSink sink_;
};

}  // namespace velto::adapter
