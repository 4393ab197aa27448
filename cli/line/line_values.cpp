// Parsing --set and filling its placeholders.
#include "cli/line/line_values.h"

#include <chrono>
#include <cstdio>

#include "cli/records/run_record.h"

namespace velto::cli {
namespace {

constexpr char kSerialPlace[] = "serial";
constexpr size_t kDateChars = 10;  // 2027-01-03 of the records' UTC times
constexpr int kMaxSerialWidth = 20;

// "{serial}" or "{serial:06}" (zero-padded to 6 digits).
std::optional<std::string> SerialText(const std::string& inside, const RunPlaces& places, std::string* error) {
  if (!places.serial) {
    if (error) *error = "{serial} needs --serials SOURCE";
    return std::nullopt;
  }
  if (inside == kSerialPlace) return std::to_string(*places.serial);
  const std::string width = inside.substr(sizeof kSerialPlace);  // after "serial:"
  const bool digits = !width.empty() && width.find_first_not_of("0123456789") == std::string::npos;
  const int count = digits && width.size() <= 3 ? std::stoi(width) : -1;
  if (width.size() < 2 || width[0] != '0' || count < 1 || count > kMaxSerialWidth) {
    if (error) *error = "{" + inside + "}: the width is written {serial:0N}, N from 1 to 20 (such as {serial:06})";
    return std::nullopt;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%0*lld", count, static_cast<long long>(*places.serial));
  return std::string(text);
}

std::optional<std::string> PlaceText(const std::string& inside, const RunPlaces& places, std::string* error) {
  if (inside == "board") return places.board;
  if (inside == "n") return std::to_string(places.n);
  if (inside == "date") return places.date;
  if (inside == "station") return places.station;
  if (inside == kSerialPlace || inside.rfind(std::string(kSerialPlace) + ":", 0) == 0) {
    return SerialText(inside, places, error);
  }
  if (error) *error = "{" + inside + "} is no placeholder: {serial}, {serial:06}, {board}, {n}, {date}, {station}";
  return std::nullopt;
}

}  // namespace

std::optional<files::ParameterValue> ParseSet(const std::string& text, std::string* error) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    if (error) *error = "--set: '" + text + "' is not NAME=VALUE";
    return std::nullopt;
  }
  return files::ParameterValue{text.substr(0, equals), text.substr(equals + 1)};
}

bool NeedsSerial(const std::vector<files::ParameterValue>& values) {
  for (const files::ParameterValue& v : values) {
    if (v.value.find("{serial") != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> FillPlaces(const std::string& text, const RunPlaces& places, std::string* error) {
  std::string filled;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    if (open == std::string::npos) break;
    const size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    const auto piece = PlaceText(text.substr(open + 1, close - open - 1), places, error);
    if (!piece) return std::nullopt;
    filled += text.substr(at, open - at) + *piece;
    at = close + 1;
  }
  return filled + text.substr(at);
}

std::optional<std::vector<files::ParameterValue>> FillValues(const std::vector<files::ParameterValue>& values,
                                                             const RunPlaces& places, std::string* error) {
  std::vector<files::ParameterValue> filled;
  for (const files::ParameterValue& v : values) {
    std::string why;
    const auto text = FillPlaces(v.value, places, &why);
    if (!text) {
      if (error) *error = v.name + "=" + v.value + ": " + why;
      return std::nullopt;
    }
    filled.push_back({v.name, *text});
  }
  return filled;
}

std::string UtcDate() { return UtcText(std::chrono::system_clock::now()).substr(0, kDateChars); }

}  // namespace velto::cli
