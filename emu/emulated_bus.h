// The emulated board's buses behind the adapter: the target chip on the SMBus port, the I2C memory
// on the I2C port, the single-wire devices and the GPIO lines, with each transfer's cost in
// modelled adapter time (emu/timing.h) and the chip's busy states judged on that time.
#pragma once

#include <cstdint>
#include <vector>

#include "adapter/bus.h"
#include "emu/i2c_memory.h"
#include "emu/one_wire.h"
#include "emu/target_chip.h"
#include "emu/timing.h"

namespace velto::emu {

struct Gpio {
  uint8_t direction = 0x00;  // 1 = output (GPIO mask command)
  uint8_t latch = 0x00;      // levels driven on output lines
  uint8_t inputs = 0xFF;     // levels seen on input lines (pulled high)
  uint8_t Levels() const { return static_cast<uint8_t>((latch & direction) | (inputs & ~direction)); }
};

class EmulatedBus : public adapter::Bus {
 public:
  BusStatus ReadWord(uint8_t address, uint8_t command, uint16_t& word) override;
  BusStatus WriteWord(uint8_t address, uint8_t command, uint16_t word) override;
  BusStatus ReadBlock(uint8_t address, uint8_t command, int max, std::vector<uint8_t>& data) override;
  BusStatus WriteBlock(uint8_t address, uint8_t command, const uint8_t* data, int count) override;
  BusStatus SendCommand(uint8_t address, uint8_t command) override;

  BusStatus I2cRead(uint8_t address, uint8_t offset, int count, std::vector<uint8_t>& data) override;
  BusStatus I2cWrite(uint8_t address, uint8_t offset, const uint8_t* data, int count) override;
  BusStatus I2cWriteRead(uint8_t address, uint8_t offset, const uint8_t* data, int write_count, int read_count,
                         std::vector<uint8_t>& read) override;
  BusStatus I2cReadNext(uint8_t address, int count, std::vector<uint8_t>& data) override;

  BusStatus I2cPortPower(uint8_t setting) override;
  BusStatus I2cPortWireControl(uint8_t setting) override;
  BusStatus I2cPortReadByte(uint8_t address, uint8_t word_address, uint8_t& value) override;
  BusStatus I2cPortWriteByte(uint8_t address, uint8_t word_address, uint8_t value) override;
  BusStatus I2cPortReadBlock(uint8_t address, uint8_t word_address, int count, std::vector<uint8_t>& data) override;
  BusStatus I2cPortWriteBlock(uint8_t address, uint8_t word_address, const uint8_t* data, int count) override;

  BusStatus WireRead(adapter::WireBus bus, uint8_t command, uint16_t& value) override;
  BusStatus WireWrite(adapter::WireBus bus, const uint8_t* bytes, int count) override;
  BusStatus LineControl(uint8_t mode, uint8_t selector) override;

  BusStatus GpioMask(uint8_t outputs) override;
  BusStatus GpioWrite(uint8_t levels, uint8_t mask) override;
  BusStatus GpioRead(uint8_t mask, uint8_t& levels) override;

  void Delay(Micros us) override { now_ += us; }
  Micros ModelledTime() const override { return now_; }

  TargetChip chip;
  I2cMemory i2c;
  OneWireDevices wire;
  Gpio gpio;

 private:
  // Spends `us` of bus time and passes `status` on.
  BusStatus Spend(BusStatus status, Micros us) {
    now_ += us;
    return status;
  }

  Micros now_ = 0;
};

}  // namespace velto::emu
