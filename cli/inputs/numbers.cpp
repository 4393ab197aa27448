// Parsing of the numbers and byte lists of the command line.
#include "cli/inputs/numbers.h"

#include <charconv>
#include <cstdio>

namespace velto::cli {
namespace {

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of(", ", at);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > at) parts.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return parts;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size() || magnitude > (uint64_t{1} << 33)) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<int16_t> ParseShort(std::string_view text) {
  const auto v = ParseInteger(text, INT16_MIN, UINT16_MAX);
  if (!v) return std::nullopt;
  return static_cast<int16_t>(static_cast<uint16_t>(*v));
}

std::optional<int32_t> ParseLong(std::string_view text) {
  const auto v = ParseInteger(text, INT32_MIN, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(*v));
}

std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  if (text.starts_with("x:")) {
    text.remove_prefix(2);
    if (text.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
      const int hi = HexDigit(text[i]);
      const int lo = HexDigit(text[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return bytes;
  }
  for (std::string_view part : Split(text)) {
    const auto v = ParseInteger(part, INT8_MIN, UINT8_MAX);
    if (!v) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*v));
  }
  return bytes;
}

std::optional<std::vector<uint32_t>> ParseWords(std::string_view text) {
  std::vector<uint32_t> words;
  for (std::string_view part : Split(text)) {
    const auto v = ParseInteger(part, INT32_MIN, UINT32_MAX);
    if (!v) return std::nullopt;
    words.push_back(static_cast<uint32_t>(*v));
  }
  return words;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char two[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i) text += ' ';
    text += two;
  }
  return text;
}

std::string Hex16(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

}  // namespace velto::cli
