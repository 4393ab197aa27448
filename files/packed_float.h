// The 4-byte floating-point form of parameter type 6: exponent byte, then sign and 23 mantissa bits.
#pragma once

#include <cstdint>

namespace velto::files {

inline constexpr double kPackedFloatMin = 1e-38;  // smallest magnitude the form takes
inline constexpr double kPackedFloatMax = 1e38;

// Writes E, S | (M >> 16 & 0x7F), M >> 8, M with E = floor(log2|v|) + 129 and
// M = |v| * 2^(152 - E) truncated. False (nothing written) when |v| is outside
// [kPackedFloatMin, kPackedFloatMax], zero and NaN included.
bool PackedFloat(double value, uint8_t* bytes);

}  // namespace velto::files
