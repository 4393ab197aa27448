// Rounding a double to an integer value without the maths library: the command line then loads no
// libm at its start (its symbol tables and resolvers cost a third of a megabyte of a short run's
// memory). Exact for every double, in the default rounding mode.
#pragma once

#include <cmath>

namespace velto::platform {

// From 2^52 on every double is an integer; below it, adding and taking away 2^52 leaves the
// nearest integer, ties to even, as the addition rounds.
inline constexpr double kFirstWholeDouble = 4503599627370496.0;  // 2^52

// The integer nearest `x`, ties to even (std::nearbyint in the default rounding mode).
inline double NearestEven(double x) {
  const double a = std::fabs(x);
  if (!(a < kFirstWholeDouble)) return x;  // whole already, infinite or NaN
  volatile double shifted = a + kFirstWholeDouble;  // kept from being folded away
  return std::copysign(shifted - kFirstWholeDouble, x);
}

// The integer nearest `x`, ties away from zero (std::round).
inline double HalfAwayFromZero(double x) {
  const double a = std::fabs(x);
  if (!(a < kFirstWholeDouble)) return x;
  double whole = NearestEven(a);
  if (whole > a) whole -= 1;  // now the whole part; what is left is exact below 2^52
  return std::copysign(a - whole >= 0.5 ? whole + 1 : whole, x);
}

}  // namespace velto::platform
