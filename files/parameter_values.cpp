// Setting parameter values in a parameter file's text.
#include "files/parameter_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "files/config_lines.h"
#include "files/packed_float.h"
#include "files/parameter_file.h"

namespace velto::files {
namespace {

constexpr int kHeaderLines = 4;
constexpr int kQuotes = 6;
constexpr int kMaxFieldChars = 124;
constexpr int kTypeCodeSkip = 2;
constexpr int kTypeByteMask = 0xFF;
constexpr int kHexBase = 16;
constexpr int kDecimalBase = 10;
constexpr size_t kMaxHexTwoDigits = 2;

enum class Form { kDecimal, kHex };

// The integer types: their range and how their text is written.
struct IntegerRange {
  int type;
  long long lowest;
  long long highest;
  Form form;
  const char* text;
};

constexpr IntegerRange kIntegerRanges[] = {
    {kParamSigned16, -32768, 32767, Form::kDecimal, "signed 16 bits, -32768 to 32767"},
    {kParamUnsigned16, 0, 65535, Form::kDecimal, "unsigned 16 bits, 0 to 65535"},
    {kParamHex16, 0, 0xFFFF, Form::kHex, "16 bits in hex, 0 to FFFF"},
    {kParamSigned8, -128, 127, Form::kDecimal, "signed 8 bits, -128 to 127"},
    {kParamUnsigned8, 0, 255, Form::kDecimal, "unsigned 8 bits, 0 to 255"},
    {kParamHex8, 0, 0xFF, Form::kHex, "8 bits in hex, 0 to FF"},
};

std::optional<long long> WholeInteger(const std::string& value, Form form) {
  if (value.empty() || value.find_first_of(" \t") != std::string::npos) return std::nullopt;
  std::string digits = value;
  if (form == Form::kHex && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(digits.c_str(), &end, form == Form::kHex ? kHexBase : kDecimalBase);
  if (errno != 0 || end == digits.c_str() || *end != '\0') return std::nullopt;
  if (form == Form::kHex && (digits[0] == '-' || digits[0] == '+')) return std::nullopt;
  return number;
}

bool FitsInteger(const IntegerRange& range, const std::string& value, std::string* why) {
  const auto number = WholeInteger(value, range.form);
  // The loader reads this type's text with at most two hex digits.
  const bool short_enough = range.type != kParamHex8 || value.size() <= kMaxHexTwoDigits;
  if (number && short_enough && *number >= range.lowest && *number <= range.highest) return true;
  if (why) *why = std::string("type ") + std::to_string(range.type) + " (" + range.text + ")";
  return false;
}

bool FitsFloat(const std::string& value, std::string* why) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  const double magnitude = std::fabs(number);
  // Zero is written as four zero bytes, which the chip reads as zero.
  const bool in_range = magnitude == 0 || (magnitude >= kPackedFloatMin && magnitude <= kPackedFloatMax);
  if (!value.empty() && end != value.c_str() && *end == '\0' && std::isfinite(number) && in_range) return true;
  if (why) *why = "type 6 (a number of magnitude 1e-38 to 1e38, or 0)";
  return false;
}

bool FitsString(int type, const std::string& value, std::string* why) {
  const int field = type - kParamString;
  // A length byte, then the characters: a field of s bytes holds s - 1 of them.
  const size_t room = field > 0 ? static_cast<size_t>(field - 1) : 0;
  if (field > 0 && value.size() <= room) return true;
  if (why) {
    *why = "type " + std::to_string(type) + " (text of at most " + std::to_string(room) + " characters)";
  }
  return false;
}

// One physical line of the text: where it starts and ends (its line feed excluded).
struct Line {
  size_t start;
  size_t end;
  int number;
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back({start, end, number});
    start = end + 1;
  }
  return lines;
}

// A parameter line's quotes; nullopt for a line that is none (not six quotes, no type code).
struct ParameterQuotes {
  size_t at[kQuotes];
  int type;
};

std::optional<ParameterQuotes> FindQuotes(const std::string& line) {
  ParameterQuotes q{};
  int found = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    if (found == kQuotes) return std::nullopt;
    q.at[found++] = i;
  }
  if (found != kQuotes || q.at[5] + kTypeCodeSkip > line.size()) return std::nullopt;
  const char* code = line.c_str() + q.at[5] + kTypeCodeSkip;
  char* end = nullptr;
  const long type = std::strtol(code, &end, kDecimalBase);
  if (end == code) return std::nullopt;
  q.type = static_cast<int>(static_cast<unsigned long>(type) & kTypeByteMask);
  return q;
}

// The lines of the parameter list, as the loader finds them.
std::vector<Line> ParameterList(const std::string& text) {
  std::vector<Line> list;
  int header = 0;
  for (const Line& line : SplitLines(text)) {
    const std::string_view piece(text.data() + line.start, line.end - line.start);
    if (!piece.empty() && piece[0] == kCommentMark) continue;
    if (header < kHeaderLines) {
      ++header;
      continue;
    }
    if (piece.empty() || piece[0] == '\r') break;  // an empty line ends the list
    list.push_back(line);
  }
  return list;
}

bool SetOne(std::string& text, const ParameterValue& value, ValueRefusal* refusal) {
  auto refuse = [&](int line, const std::string& message) {
    if (refusal) *refusal = {line, message};
    return false;
  };
  for (const Line& line : ParameterList(text)) {
    const std::string piece = text.substr(line.start, line.end - line.start);
    const auto quotes = FindQuotes(piece);
    if (!quotes || piece.compare(quotes->at[0] + 1, quotes->at[1] - quotes->at[0] - 1, value.name) != 0) continue;
    const std::string shown = "'" + value.name + "'";
    if (value.value.find_first_of("\"\r\n") != std::string::npos || value.value.find('\0') != std::string::npos) {
      return refuse(line.number, shown + ": a value cannot hold a double quote or a line break");
    }
    std::string why;
    if (!ValueFitsType(quotes->type, value.value, &why)) {
      return refuse(line.number, shown + " is " + why + ": '" + value.value + "' does not fit");
    }
    if (value.value.size() > static_cast<size_t>(kMaxFieldChars)) {
      return refuse(line.number, shown + ": the value is longer than the " + std::to_string(kMaxFieldChars) +
                                     " characters a field holds");
    }
    std::string changed = piece;
    changed.replace(quotes->at[2] + 1, quotes->at[3] - quotes->at[2] - 1, value.value);
    // With its line feed, the line must still be read as one.
    if (changed.size() + 1 > static_cast<size_t>(kConfigLineChars)) {
      return refuse(line.number, shown + ": with this value the line is longer than " +
                                     std::to_string(kConfigLineChars) + " characters");
    }
    text.replace(line.start, line.end - line.start, changed);
    return true;
  }
  return refuse(0, "the parameter file has no parameter '" + value.name + "'");
}

}  // namespace

bool ValueFitsType(int type, const std::string& value, std::string* why) {
  type &= kTypeByteMask;
  for (const IntegerRange& range : kIntegerRanges) {
    if (range.type == type) return FitsInteger(range, value, why);
  }
  if (type == kParamFloat) return FitsFloat(value, why);
  if (type >= kParamString) return FitsString(type, value, why);
  if (why) *why = "type " + std::to_string(type) + " (no such type: it writes nothing)";
  return false;
}

bool SetParameterValues(std::string& text, const std::vector<ParameterValue>& values, ValueRefusal* refusal) {
  std::string changed = text;
  for (const ParameterValue& value : values) {
    if (!SetOne(changed, value, refusal)) return false;
  }
  text = std::move(changed);
  return true;
}

}  // namespace velto::files
