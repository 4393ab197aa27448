// Parsing an I2C bus name and its options.
#include "adapter/i2c_bus_name.h"

#include <cstdlib>

namespace velto::adapter {
namespace {

constexpr std::string_view kNodePrefix = "/dev/i2c-";
constexpr size_t kMaxBusDigits = 6;
constexpr double kMaxDelayScale = 1e6;

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

bool ParseCount(std::string_view text, int& number) {
  if (text.empty() || text.size() > kMaxBusDigits) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

bool ParseScale(std::string_view text, double& scale) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || !(value >= 0) || value > kMaxDelayScale) return false;
  scale = value;
  return true;
}

bool ApplyOption(std::string_view key, std::string_view value, I2cDevOptions& bus, std::string* error) {
  if (key == "retries") {
    int retries = 0;
    if (!ParseCount(value, retries) || retries > kMaxI2cRetries) {
      return Fail(error, "bad retries: '" + std::string(value) + "' (0 to " + std::to_string(kMaxI2cRetries) + ")");
    }
    bus.retries = retries;
    return true;
  }
  if (key == "scale") return ParseScale(value, bus.delay_scale) || Fail(error, "bad scale: " + std::string(value));
  return Fail(error, "unknown option for an I2C bus: " + std::string(key) + " (retries or scale)");
}

}  // namespace

bool ParseI2cBusName(std::string_view name, std::string_view options, std::string& path, I2cDevOptions& bus,
                     std::string* error) {
  if (!IsI2cBusName(name)) return Fail(error, "an I2C bus is i2c:N or i2c:/dev/PATH");
  const std::string_view rest = name.substr(kI2cBusPrefix.size());
  int number = 0;
  if (ParseCount(rest, number)) {
    path = std::string(kNodePrefix) + std::to_string(number);
  } else if (rest.substr(0, 1) == "/") {
    path = std::string(rest);
  } else {
    return Fail(error, "i2c: needs a bus number or a node path (i2c:1, i2c:/dev/i2c-1)");
  }
  while (!options.empty()) {
    const size_t amp = options.find('&');
    const std::string_view item = options.substr(0, amp);
    options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return Fail(error, "option without a value: " + std::string(item));
    if (!ApplyOption(item.substr(0, eq), item.substr(eq + 1), bus, error)) return false;
  }
  return true;
}

}  // namespace velto::adapter
