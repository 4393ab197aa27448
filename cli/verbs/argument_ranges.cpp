// The argument range table and its checks.
#include "cli/verbs/argument_ranges.h"

#include <cstdio>
#include <string_view>

#include "bus/i2c_smbus.h"
#include "bus/smbus_block.h"
#include "cli/inputs/numbers.h"
#include "cli/inputs/usage_error.h"
#include "files/flash_image.h"

namespace velto::cli {
namespace {

// Lengths the verb splits into several transfers itself: only what no transfer means is refused.
constexpr int64_t kAnyLength = INT16_MAX;
constexpr char kAnyVerb[] = "*";
// A read-back covers at most the instruction flash's words (0: the data flash alone).
constexpr int64_t kInstrWordsMax = files::kInstrBufferBytes / files::kInstrSlotBytes;

// Specific verbs first: the first row that matches wins.
constexpr ArgumentRange kRanges[] = {
    {"i2c read-block", "LEN", 1, kAnyLength},
    {"i2c write-block", "#BYTES", 1, kAnyLength},
    {"smbus write-block", "#BYTES", 1, bus::kMaxSmbBlockWrite},
    {"i2c-smb write", "#BYTES", 1, bus::kMaxI2cSmbWrite},
    {"i2c-smb write-read", "#BYTES", 1, bus::kMaxI2cSmbWriteRead},
    {"read-flash", "--words", 0, kInstrWordsMax},
};

// Counts in decimal, byte values in hex as they are usually typed.
std::string Bound(int64_t value, bool count) {
  if (count || value < 0x10) return std::to_string(value);
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string RangeText(const ArgumentRange& range) {
  const std::string_view name = range.argument;
  const bool count = name.starts_with("#") || name.ends_with("LEN") || name.ends_with("words");
  return Bound(range.min, count) + " .. " + Bound(range.max, count);
}

}  // namespace

const ArgumentRange* FindArgumentRange(const std::string& verb, const std::string& argument) {
  for (const ArgumentRange& range : kRanges) {
    if ((verb == range.verb || std::string(range.verb) == kAnyVerb) && argument == range.argument) return &range;
  }
  return nullptr;
}

void CheckArgument(const std::string& verb, const std::string& argument, const std::string& text) {
  const ArgumentRange* range = FindArgumentRange(verb, argument);
  if (range == nullptr) return;
  const auto value = ParseInteger(text, INT64_MIN, INT64_MAX);
  if (!value || (*value >= range->min && *value <= range->max)) return;
  RefuseOutside(verb, argument, text, range->min, range->max);
}

void RefuseOutside(const std::string& verb, const std::string& argument, const std::string& text, int64_t min,
                   int64_t max) {
  const ArgumentRange range{verb.c_str(), argument.c_str(), min, max};
  throw UsageError{verb + ": " + argument + " '" + text + "' is outside " + RangeText(range) + " (nothing was sent)"};
}

void CheckCarried(const std::string& verb, const std::string& argument, const std::string& text,
                  const control::ParamInfo& param) {
  if (!param.carried.Bounded()) return;
  const auto value = ParseInteger(text, INT64_MIN, INT64_MAX);
  if (!value || param.carried.Holds(*value)) return;
  RefuseOutside(verb, argument, text, param.carried.min, param.carried.max);
}

void CheckCarried(const std::string& verb, const std::string& argument, const std::string& text, const char* method,
                  const char* param) {
  const control::MethodInfo* m = control::FindMethodByName(method);
  if (m == nullptr) return;
  for (const control::ParamInfo& p : m->params) {
    if (std::string_view(p.name) == param) CheckCarried(verb, argument, text, p);
  }
}

void CheckByteCount(const std::string& verb, const std::string& argument, size_t count) {
  const ArgumentRange* range = FindArgumentRange(verb, "#" + argument);
  if (range == nullptr) return;
  const auto n = static_cast<int64_t>(count);
  if (n >= range->min && n <= range->max) return;
  throw UsageError{verb + ": " + argument + " holds " + std::to_string(count) + " bytes, not " + RangeText(*range) +
                   " (nothing was sent)"};
}

}  // namespace velto::cli
