// The emulator's time model: what one step of the adapter costs in modelled (adapter) time.
// Adapter time is kept in microseconds; the scale factor maps it to wall time.
#pragma once

#include <cstdint>

namespace velto::emu {

using Micros = uint64_t;

inline constexpr Micros kDelayUnitUs = 100;         // one unit of the delay command: 0.1 ms
inline constexpr Micros kSmbBitUs = 10;             // SMBus and I2C at 100 kHz
inline constexpr Micros kSmbBitsPerByte = 9;        // eight data bits and the acknowledge
inline constexpr Micros kSmbFrameBits = 2;          // start and stop condition
inline constexpr Micros kWireBitUs = 190;           // a single-wire bit slot
inline constexpr Micros kUsbReportUs = 1000;        // one 64-byte USB report per millisecond
inline constexpr int kUsbReportBytes = 64;

// Bus time of an SMBus/I2C transfer of `bytes` bytes (address bytes included).
inline constexpr Micros SmbTransferUs(int bytes) {
  return kSmbFrameBits * kSmbBitUs + static_cast<Micros>(bytes) * kSmbBitsPerByte * kSmbBitUs;
}

// USB time of `bytes` bytes on the link: whole reports.
inline constexpr Micros UsbTransferUs(int bytes) {
  return static_cast<Micros>((bytes + kUsbReportBytes - 1) / kUsbReportBytes) * kUsbReportUs;
}

// How long the chip stays busy after a flash operation, in delay units. A little shorter than the
// delays the control sends after each, so that a missing or shortened delay shows up as a refusal.
inline constexpr Micros kMassEraseBusyUs = 6000 * kDelayUnitUs;
inline constexpr Micros kRowEraseBusyUs = 180 * kDelayUnitUs;
inline constexpr Micros kRowProgramBusyUs = 18 * kDelayUnitUs;

}  // namespace velto::emu
