// PackedFloat on its known vectors and on a sweep against an independent computation by frexp.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "files/packed_float.h"
#include "tests/support/scripted_driver.h"

namespace velto::files {
namespace {

using velto::testing::Bytes;

Bytes Packed(double value) {
  uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(PackedFloat(value, bytes)) << value;
  return Bytes(bytes, bytes + 4);
}

TEST(PackedFloat, KnownVectors) {
  struct Case {
    double value;
    const char* bytes;
  } cases[] = {{1.0, "81 00 00 00"},  {-1.0, "81 80 00 00"}, {0.5, "80 00 00 00"},  {3.0, "82 40 00 00"},
               {100.0, "87 48 00 00"}, {0.1, "7D 4C CC CC"}, {-22.5, "85 B4 00 00"}};
  for (const Case& c : cases) EXPECT_EQ(velto::testing::ToHex(Packed(c.value)), c.bytes) << c.value;
}

// v = m * 2^e with 0.5 <= m < 1, so floor(log2 v) = e - 1 and M = m * 2^24.
Bytes ByFrexp(double value) {
  int e = 0;
  double m = std::frexp(std::fabs(value), &e);
  auto mantissa = static_cast<uint32_t>(m * 16777216.0);
  uint8_t exponent = static_cast<uint8_t>(e - 1 + 129);
  uint8_t sign = value < 0 ? 0x80 : 0;
  return {exponent, static_cast<uint8_t>(sign | ((mantissa >> 16) & 0x7F)), static_cast<uint8_t>(mantissa >> 8),
          static_cast<uint8_t>(mantissa)};
}

TEST(PackedFloat, SweepMatchesFrexp) {
  std::mt19937_64 generator(42);
  std::uniform_real_distribution<double> log_magnitude(std::log(1e-38), std::log(1e38));
  for (int i = 0; i < 20000; ++i) {
    double value = std::exp(log_magnitude(generator));
    if (i % 2) value = -value;
    if (std::fabs(value) < 1e-38 || std::fabs(value) > 1e38) continue;
    ASSERT_EQ(Packed(value), ByFrexp(value)) << value;
  }
  // Powers of two and their neighbours, where a log2 computed in floating point would round.
  for (int e = -126; e <= 126; ++e) {
    for (double value : {std::ldexp(1.0, e), std::nextafter(std::ldexp(1.0, e), 0.0), std::ldexp(1.5, e)}) {
      if (value < 1e-38 || value > 1e38) continue;
      ASSERT_EQ(Packed(value), ByFrexp(value)) << value;
    }
  }
}

TEST(PackedFloat, BoundsAreInclusiveAndEverythingOutsideIsRefused) {
  EXPECT_EQ(Packed(1e-38)[0], 2);
  EXPECT_EQ(Packed(-1e38)[0], 255);
  uint8_t bytes[4] = {1, 2, 3, 4};
  for (double value : {0.0, -0.0, 9.9e-39, -1.1e38, 1e39, std::nan(""), HUGE_VAL}) {
    EXPECT_FALSE(PackedFloat(value, bytes)) << value;
  }
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{1, 2, 3, 4}));  // nothing written
}

}  // namespace
}  // namespace velto::files
