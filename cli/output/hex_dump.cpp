// The i2cdump-style table.
#include "cli/output/hex_dump.h"

#include <cstdio>

namespace velto::cli {
namespace {

// Builds the table as one string, a line at a time from the 16-byte boundary at or below `start`.
// Each line grows its hex cells and its characters in step, three columns against one, so blank
// and unreadable cells keep the alignment.
constexpr int kLineBytes = 16;
constexpr char kHeader[] = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

char Shown(uint8_t b) {
  if (b == 0x00 || b == 0xFF) return '.';  // erased or cleared cells, the commonest values
  return b >= kFirstPrintable && b <= kLastPrintable ? static_cast<char>(b) : '?';
}

}  // namespace

std::string HexDumpTable(int start, const std::vector<uint8_t>& bytes, const std::vector<bool>& readable) {
  std::string out = kHeader;
  const int end = start + static_cast<int>(bytes.size());
  // Rounds down to a line boundary: start 0x13 begins at 0x13 - 3 = 0x10, with three blank cells
  // first.
  for (int line = start - start % kLineBytes; line < end; line += kLineBytes) {
    char label[16];
    std::snprintf(label, sizeof label, "%02x:", line);
    std::string hex = label;
    std::string text;
    for (int at = line; at < line + kLineBytes; ++at) {
      if (at < start || at >= end) {
        hex += "   ";
        text += ' ';
        continue;
      }
      const size_t index = static_cast<size_t>(at - start);
      // An index past the end of `readable` counts as readable, so the default empty vector marks
      // no byte as XX.
      if (index < readable.size() && !readable[index]) {
        hex += " XX";
        text += 'X';
        continue;
      }
      const uint8_t b = bytes[index];
      char cell[4];
      std::snprintf(cell, sizeof cell, " %02x", b);
      hex += cell;
      text += Shown(b);
    }
    out += hex + "    " + text + "\n";
  }
  return out;
}

}  // namespace velto::cli
