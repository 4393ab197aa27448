// The adapter's own time: the delay command's unit and the USB reports of its link to the host.
// Modelled time is kept in microseconds; a bus keeps its own (emulated buses model transfers, a real
// bus spends real time and models none).
#pragma once

#include <cstdint>

namespace velto::adapter {

using Micros = uint64_t;

inline constexpr Micros kDelayUnitUs = 100;         // one unit of the delay command: 0.1 ms
inline constexpr Micros kUsbReportUs = 1000;        // one 64-byte USB report per millisecond
inline constexpr int kUsbReportBytes = 64;

// USB time of `bytes` bytes on the link: whole reports.
inline constexpr Micros UsbTransferUs(int bytes) {
  return static_cast<Micros>((bytes + kUsbReportBytes - 1) / kUsbReportBytes) * kUsbReportUs;
}

}  // namespace velto::adapter
