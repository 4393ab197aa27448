// The emulated QD5140 adapter board: the adapter's logic (adapter/adapter.h) over the emulated
// buses (the target chip on SMBus, the I2C memory, the single-wire devices, GPIO), in modelled
// adapter time.
//
// Not thread-safe by itself: Port serialises access with mutex(); a test touching the board
// while a port runs holds that mutex (OpenEmulatedBoard users at scale 0 need not: nothing runs
// between their calls).
#pragma once

#include "adapter/adapter.h"
#include "emu/emulated_bus.h"

namespace velto::emu {

using adapter::Emission;
using adapter::kDefaultName;
using adapter::kDefaultRevision;
using adapter::kDefaultVersion;
using adapter::kMaxRequestPayload;
using adapter::kNameCapacity;

namespace detail {
// Holds the buses so that they are built before the adapter that is handed them.
struct BusHolder {
  EmulatedBus emulated_bus;
};
}  // namespace detail

class Board : private detail::BusHolder, public adapter::Adapter {
 public:
  Board() : Adapter(emulated_bus) {}

  TargetChip& chip() { return emulated_bus.chip; }
  I2cMemory& i2c() { return emulated_bus.i2c; }
  OneWireDevices& wire() { return emulated_bus.wire; }
  Gpio& gpio() { return emulated_bus.gpio; }
  const TargetChip& chip() const { return emulated_bus.chip; }
  const I2cMemory& i2c() const { return emulated_bus.i2c; }
  const OneWireDevices& wire() const { return emulated_bus.wire; }
  const Gpio& gpio() const { return emulated_bus.gpio; }
};

}  // namespace velto::emu
