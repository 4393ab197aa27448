// The name of an I2C bus as board names and `qd5140-emu --bus` give it: i2c:N or i2c:/dev/PATH,
// optionally ?retries=N&scale=S (adapter/i2c_dev_bus.h says what they do).
#pragma once

#include <string>
#include <string_view>

#include "adapter/i2c_dev_bus.h"

namespace velto::adapter {

inline constexpr std::string_view kI2cBusPrefix = "i2c:";

// True when `name` begins like an I2C bus name (i2c:...), well-formed or not.
inline bool IsI2cBusName(std::string_view name) { return name.substr(0, kI2cBusPrefix.size()) == kI2cBusPrefix; }

// Parses `name` without its options and `options` ("retries=2&scale=0"): the node's path and the
// bus's options. False, with the reason in `error`, when either is malformed.
bool ParseI2cBusName(std::string_view name, std::string_view options, std::string& path, I2cDevOptions& bus,
                     std::string* error);

}  // namespace velto::adapter
