// The rounding the command line does without the maths library, against the library's own on the
// values where rounding goes wrong: ties, the double just below a half, the edge of 2^52, signed
// zero, the largest values, infinity and NaN.
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace velto::platform {
namespace {

// Equal to the bit (so -0.0 is not 0.0, and NaN is NaN).
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(Rounding, AgreesWithTheMathsLibraryToTheBit) {
  const double below_half = std::nextafter(0.5, 0.0);
  const double values[] = {0.0,        -0.0,        0.3,          -0.3,          0.5,         -0.5,
                           1.5,        2.5,         -2.5,         3.5,           below_half,  -below_half,
                           1.0 + std::numeric_limits<double>::epsilon(),          123456.5,    -123456.5,
                           kFirstWholeDouble - 0.5, kFirstWholeDouble - 1.5,       kFirstWholeDouble,
                           kFirstWholeDouble + 1,   2 * kFirstWholeDouble + 2,      -kFirstWholeDouble + 0.5,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const double v : values) {
    EXPECT_TRUE(Same(NearestEven(v), std::nearbyint(v))) << v << " -> " << NearestEven(v);
    EXPECT_TRUE(Same(HalfAwayFromZero(v), std::round(v))) << v << " -> " << HalfAwayFromZero(v);
  }
}

}  // namespace
}  // namespace velto::platform
