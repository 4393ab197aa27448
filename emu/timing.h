// The emulator's time model: what a transfer on an emulated bus costs in modelled (adapter) time,
// and how long the emulated chip stays busy. The adapter's own units are in adapter/timing.h.
#pragma once

#include <cstdint>

#include "adapter/timing.h"

namespace velto::emu {

using adapter::Micros;
using adapter::kDelayUnitUs;
using adapter::kUsbReportUs;
using adapter::kUsbReportBytes;
using adapter::UsbTransferUs;

inline constexpr Micros kSmbBitUs = 10;             // SMBus and I2C at 100 kHz
inline constexpr Micros kSmbBitsPerByte = 9;        // eight data bits and the acknowledge
inline constexpr Micros kSmbFrameBits = 2;          // start and stop condition
inline constexpr Micros kWireBitUs = 190;           // a single-wire bit slot

// Bus time of an SMBus/I2C transfer of `bytes` bytes (address bytes included).
inline constexpr Micros SmbTransferUs(int bytes) {
  return kSmbFrameBits * kSmbBitUs + static_cast<Micros>(bytes) * kSmbBitsPerByte * kSmbBitUs;
}

// How long the chip stays busy after a flash operation, in delay units. A little shorter than the
// delays the control sends after each, so that a missing or shortened delay shows up as a refusal.
inline constexpr Micros kMassEraseBusyUs = 6000 * kDelayUnitUs;
inline constexpr Micros kRowEraseBusyUs = 180 * kDelayUnitUs;
inline constexpr Micros kRowProgramBusyUs = 18 * kDelayUnitUs;

}  // namespace velto::emu
