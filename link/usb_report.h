// The adapter's byte stream carried in USB HID reports (docs/usb.md): the identity the host looks
// for, the report descriptor, and the framing both ends share. A report is 64 bytes, no report
// ID; byte 0 is n (0 .. 63), bytes 1 .. n the next n bytes of the stream, the rest 0. A report
// with n = 0 carries nothing; packets run on across reports as the stream does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::link::usb {

// The pair a QD5140 answers to unless a board name asks for another. A product of its own
// needs a pair of its own: change it here (docs/usb.md).
inline constexpr uint16_t kDefaultVendorId = 0x1209;
inline constexpr uint16_t kDefaultProductId = 0x5140;
// What the adapter's serial-number strings start with ("QD5140-0001").
inline constexpr char kSerialPrefix[] = "QD5140-";

inline constexpr size_t kReportBytes = 64;
inline constexpr size_t kMaxStreamBytes = kReportBytes - 1;  // byte 0 is the count

using Report = std::array<uint8_t, kReportBytes>;

// One vendor-defined input and one output report of 64 bytes each, no report IDs.
inline constexpr uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page: vendor defined 0xFF00
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection: application
    0x09, 0x02,        //   usage 2: the input report
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size: 8 bits
    0x95, 0x40,        //   report count: 64
    0x81, 0x02,        //   input (data, variable, absolute)
    0x09, 0x03,        //   usage 3: the output report
    0x91, 0x02,        //   output (data, variable, absolute), same size and count
    0xC0,              // end collection
};

// Fills `report` with the first bytes of `stream` (at most 63); returns how many it took.
size_t PackReport(std::span<const uint8_t> stream, Report& report);

// The stream bytes `report` carries: none for n = 0, and none for a report that claims more
// than it holds (n > 63, or a report cut short), which is not a report of this framing.
std::span<const uint8_t> ReportStream(std::span<const uint8_t> report);

// Cuts what a reader gets into whole reports. A hidraw or gadget node gives one report per
// read; a byte stream standing in for one (a pseudo-terminal) may give parts or several at
// once, and the cut is the same for both.
class ReportCutter {
 public:
  // `leading_bytes`: bytes before each report (1 for the report-ID byte of a host's hidraw
  // write, which a stand-in for the kernel takes off).
  ReportCutter() = default;
  explicit ReportCutter(size_t leading_bytes) : unit_bytes_(leading_bytes + kReportBytes) {}
  // Takes `bytes`; appends the stream bytes of each report they complete to `stream`.
  void Push(std::span<const uint8_t> bytes, std::vector<uint8_t>& stream);
  void Clear() { partial_.clear(); }

 private:
  size_t unit_bytes_ = kReportBytes;
  std::vector<uint8_t> partial_;
};

}  // namespace velto::link::usb
