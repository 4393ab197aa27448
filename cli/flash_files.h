// Binary files of the flash verbs: whole-file reads and writes that report the file on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

std::optional<std::vector<uint8_t>> ReadBinary(const std::string& path);  // reported on failure
bool WriteBinary(const std::string& path, const uint8_t* bytes, size_t count);  // reported on failure

// Instruction words as 3 bytes each, low byte first, and back (a short last group is refused).
std::vector<uint8_t> WordsToBytes(const std::vector<uint32_t>& words);
std::optional<std::vector<uint32_t>> BytesToWords(const std::vector<uint8_t>& bytes);

}  // namespace velto::cli
