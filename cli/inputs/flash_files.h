// Binary files of the flash verbs: bounded whole-file reads and atomic writes that report the file
// and the system's reason on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace velto::cli {

// At most `max_bytes` (the largest file its flash can use); a directory or a device is refused, a
// pipe read as a stream; "-" reads standard input.
std::optional<std::vector<uint8_t>> ReadBinary(const std::string& path, size_t max_bytes);
// Replaces the file (platform::ReplaceFile, a device or a pipe written in place): a failure leaves
// the old file and no temporary. "-" writes to standard output.
bool WriteOutput(const std::string& path, std::string_view bytes, platform::Flush flush = platform::Flush::kToDisk);
bool WriteBinary(const std::string& path, const uint8_t* bytes, size_t count,
                 platform::Flush flush = platform::Flush::kToDisk);

// Instruction words as 3 bytes each, low byte first, and back (a short last group is refused).
std::vector<uint8_t> WordsToBytes(const std::vector<uint32_t>& words);
std::optional<std::vector<uint32_t>> BytesToWords(const std::vector<uint8_t>& bytes);

}  // namespace velto::cli
