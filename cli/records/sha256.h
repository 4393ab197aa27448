// SHA-256 of a file's bytes, for the run log's record of which firmware went to which board.
#pragma once

#include <string>
#include <string_view>

namespace velto::cli {

// The digest of `bytes` as 64 lowercase hex digits, as sha256sum prints it.
std::string Sha256Hex(std::string_view bytes);

}  // namespace velto::cli
