// PackedFloat.
#include "files/packed_float.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace velto::files {
namespace {

constexpr int kExponentBias = 129;
constexpr int kDoubleFractionBits = 52;
constexpr int kDoubleExponentBias = 1023;
constexpr uint64_t kDoubleFractionMask = (uint64_t{1} << kDoubleFractionBits) - 1;
constexpr int kFractionBitsDropped = kDoubleFractionBits - 23;  // the form keeps 23 fraction bits
constexpr uint32_t kImpliedBit = uint32_t{1} << 23;
constexpr uint8_t kSignBit = 0x80;
constexpr uint32_t kHighMantissaBits = 0x7F;  // bit 23 is implied; its place carries the sign

}  // namespace

bool PackedFloat(double value, uint8_t* bytes) {
  double magnitude = std::fabs(value);
  if (!(magnitude >= kPackedFloatMin && magnitude <= kPackedFloatMax)) return false;
  // Every magnitude taken is a normal double: its binary exponent and its leading 24 significant
  // bits (the implied one and the fraction's top 23, the rest cut off) are read from its bits, with
  // no rounding of a logarithm on the way.
  const auto bits = std::bit_cast<uint64_t>(magnitude);
  const int binary_exponent = static_cast<int>(bits >> kDoubleFractionBits) - kDoubleExponentBias;
  int exponent = binary_exponent + kExponentBias;
  const auto mantissa = static_cast<uint32_t>(kImpliedBit | ((bits & kDoubleFractionMask) >> kFractionBitsDropped));
  bytes[0] = static_cast<uint8_t>(exponent);
  bytes[1] = static_cast<uint8_t>((value < 0 ? kSignBit : 0) | ((mantissa >> 16) & kHighMantissaBits));
  bytes[2] = static_cast<uint8_t>(mantissa >> 8);
  bytes[3] = static_cast<uint8_t>(mantissa);
  return true;
}

}  // namespace velto::files
