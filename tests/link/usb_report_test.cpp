// The stream in HID reports: what a report carries, and a stream cut into reports and back.
#include "link/usb_report.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace velto::link::usb {
namespace {

Report Make(std::vector<uint8_t> bytes) {
  Report report{};
  std::copy(bytes.begin(), bytes.end(), report.begin());
  return report;
}

TEST(UsbReport, WhatAReportCarries) {
  std::vector<uint8_t> full(kMaxStreamBytes);
  std::iota(full.begin(), full.end(), uint8_t{1});
  std::vector<uint8_t> with_count{static_cast<uint8_t>(kMaxStreamBytes)};
  with_count.insert(with_count.end(), full.begin(), full.end());
  struct Case {
    const char* what;
    Report report;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      {"n = 0 carries nothing, whatever follows", Make({0, 0xAA, 0x80}), {}},
      {"n = 63 carries the whole rest", Make(with_count), full},
      {"bytes after n are not stream", Make({2, 0xAA, 0x80, 0x55, 0x66}), {0xAA, 0x80}},
      {"n = 64 claims more than a report holds", Make({64, 0xAA, 0x80}), {}},
      {"n = 255 likewise", Make({255, 0xAA}), {}},
  };
  for (const Case& c : cases) {
    const std::span<const uint8_t> got = ReportStream(c.report);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.stream) << c.what;
  }
  const uint8_t cut_short[] = {5, 1, 2};
  EXPECT_TRUE(ReportStream(cut_short).empty()) << "a report cut short is none";
}

TEST(UsbReport, PackingFillsWithZeroAndTakesAtMost63) {
  const std::vector<uint8_t> stream(100, 0x5A);
  Report report;
  report.fill(0xEE);
  EXPECT_EQ(PackReport(std::span(stream).first(3), report), 3u);
  EXPECT_EQ(report, Make({3, 0x5A, 0x5A, 0x5A}));
  EXPECT_EQ(PackReport(stream, report), kMaxStreamBytes);
  EXPECT_EQ(report[0], kMaxStreamBytes);
}

// A 150-byte packet takes three reports (63, 63, 24) and comes out whole, however a reader's
// reads split the reports, with a report of n = 0 between them ignored.
TEST(UsbReport, APacketAcrossThreeReports) {
  std::vector<uint8_t> packet(150);
  std::iota(packet.begin(), packet.end(), uint8_t{0});
  for (size_t leading : {size_t{0}, size_t{1}}) {
    std::vector<uint8_t> wire;
    std::span<const uint8_t> rest(packet);
    int reports = 0;
    auto emit = [&](const Report& r) {
      wire.insert(wire.end(), leading, uint8_t{0});
      wire.insert(wire.end(), r.begin(), r.end());
    };
    while (!rest.empty()) {
      Report r;
      rest = rest.subspan(PackReport(rest, r));
      emit(r);
      if (++reports == 1) emit(Make({0, 0xAA}));
    }
    EXPECT_EQ(reports, 3);
    for (size_t read_size : {size_t{1}, size_t{7}, kReportBytes, wire.size()}) {
      ReportCutter cutter(leading);
      std::vector<uint8_t> stream;
      for (size_t at = 0; at < wire.size(); at += read_size) {
        cutter.Push(std::span(wire).subspan(at, std::min(read_size, wire.size() - at)), stream);
      }
      EXPECT_EQ(stream, packet) << "leading " << leading << ", reads of " << read_size;
    }
  }
}

}  // namespace
}  // namespace velto::link::usb
