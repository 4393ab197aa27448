// PackedFloat.
#include "files/packed_float.h"

#include <cmath>

namespace velto::files {
namespace {

constexpr int kExponentBias = 129;
constexpr int kMantissaShift = 152;
constexpr uint8_t kSignBit = 0x80;
constexpr uint32_t kHighMantissaBits = 0x7F;  // bit 23 is implied; its place carries the sign

}  // namespace

bool PackedFloat(double value, uint8_t* bytes) {
  double magnitude = std::fabs(value);
  if (!(magnitude >= kPackedFloatMin && magnitude <= kPackedFloatMax)) return false;
  // ilogb is exact for every normal double, where log2 may round up just below a power of two.
  int exponent = std::ilogb(magnitude) + kExponentBias;
  auto mantissa = static_cast<uint32_t>(std::ldexp(magnitude, kMantissaShift - exponent));
  bytes[0] = static_cast<uint8_t>(exponent);
  bytes[1] = static_cast<uint8_t>((value < 0 ? kSignBit : 0) | ((mantissa >> 16) & kHighMantissaBits));
  bytes[2] = static_cast<uint8_t>(mantissa >> 8);
  bytes[3] = static_cast<uint8_t>(mantissa);
  return true;
}

}  // namespace velto::files
