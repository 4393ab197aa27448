// JSON as the tool prints and records it. File and board names are bytes, and not every name is
// UTF-8: a byte that is not becomes U+FFFD rather than ending the run with an exception.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velto::cli {

inline std::string JsonText(const nlohmann::json& value) {
  constexpr int kOneLine = -1;
  return value.dump(kOneLine, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velto::cli
