// The table i2cdump prints for a device: a header of column numbers, then 16 bytes a line with the
// line's offset, the bytes in hex and their printable characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto::cli {

// `bytes` read from offset `start`. Cells before `start` or after the last byte stay blank, so
// every line keeps its columns; 0x00 and 0xFF show as '.', other unprintable bytes as '?'.
// `readable`, when given, holds one flag per byte: a byte that could not be read shows as XX
// (and 'X' among the characters), as i2cdump shows it.
std::string HexDumpTable(int start, const std::vector<uint8_t>& bytes, const std::vector<bool>& readable = {});

}  // namespace velto::cli
