// Packing the adapter's stream into HID reports and taking it out again.
#include "link/usb_report.h"

#include <algorithm>

namespace velto::link::usb {

size_t PackReport(std::span<const uint8_t> stream, Report& report) {
  const size_t n = std::min(stream.size(), kMaxStreamBytes);
  report.fill(0);
  report[0] = static_cast<uint8_t>(n);
  std::copy_n(stream.begin(), n, report.begin() + 1);
  return n;
}

std::span<const uint8_t> ReportStream(std::span<const uint8_t> report) {
  if (report.empty()) return {};
  const size_t n = report[0];
  if (n > kMaxStreamBytes || n + 1 > report.size()) return {};
  return report.subspan(1, n);
}

void ReportCutter::Push(std::span<const uint8_t> bytes, std::vector<uint8_t>& stream) {
  for (uint8_t byte : bytes) {
    partial_.push_back(byte);
    if (partial_.size() < unit_bytes_) continue;
    const std::span<const uint8_t> report(partial_.data() + (unit_bytes_ - kReportBytes), kReportBytes);
    const std::span<const uint8_t> carried = ReportStream(report);
    stream.insert(stream.end(), carried.begin(), carried.end());
    partial_.clear();
  }
}

}  // namespace velto::link::usb
