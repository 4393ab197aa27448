// Numbers and byte lists as a user types them: decimal, 0x hex, negative; bytes separated by
// commas or spaces, or as one run of hex digits. Each parser names what it refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::cli {

// A whole number in [min, max]; nullopt for text that is not one or lies outside.
std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max);

// 16-bit arguments take -32768 .. 65535 (0x8000 and up as the same 16 bits); 32-bit ones likewise.
std::optional<int16_t> ParseShort(std::string_view text);
std::optional<int32_t> ParseLong(std::string_view text);

// "1,2,0x30", "1 2 0x30" or "x:0102AB"; each element 0 .. 255 (or -128 .. 255). Empty text: no bytes.
std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text);
// Elements of any width up to 32 bits (the instruction-word arrays).
std::optional<std::vector<uint32_t>> ParseWords(std::string_view text);

std::string HexBytes(const std::vector<uint8_t>& bytes);  // "0A 0B"
std::string Hex16(int value);                             // "0x1234"

}  // namespace velto::cli
