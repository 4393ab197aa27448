// Laying out a text table.
#include "cli/output/text_table.h"

#include <algorithm>
#include <cstdio>

namespace velto::cli {
namespace {

constexpr size_t kGap = 2;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
// U+0080..U+009F in UTF-8: 0xC2 then 0x80..0x9F.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

std::string Escaped(const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < kFirstPrintable || c == kDelete) {
      shown += Escaped("\\x%02X", c);
    } else if (c == kC1Lead && next >= kC1First && next <= kC1Last) {
      shown += Escaped("\\u%04X", next);
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string TableText(const TableRow& header, const std::vector<TableRow>& given) {
  std::vector<TableRow> rows;
  for (const TableRow& row : given) {
    TableRow& shown = rows.emplace_back();
    for (const std::string& cell : row) shown.push_back(Printable(cell));
  }
  std::vector<size_t> widths(header.size(), 0);
  auto measure = [&widths](const TableRow& row) {
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  };
  measure(header);
  for (const TableRow& row : rows) measure(row);
  std::string text;
  auto add = [&](const TableRow& row) {
    std::string line;
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + kGap, ' ');
    }
    text += line + "\n";
  };
  add(header);
  for (const TableRow& row : rows) add(row);
  return text;
}

}  // namespace velto::cli
