// Laying out a text table.
#include "cli/text_table.h"

#include <algorithm>

namespace velto::cli {
namespace {
// Lays out the table in two passes, first measuring the widest cell of each column, then padding
// to it; the header sets the number of columns, and cells beyond it are left out.
constexpr size_t kGap = 2;
}  // namespace

std::string TableText(const TableRow& header, const std::vector<TableRow>& rows) {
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
      // A row's own last cell is not padded. In a column 5 wide, "ab" gets 5 - 2 + 2 = 5 spaces.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + kGap, ' ');
    }
    text += line + "\n";
  };
  add(header);
  for (const TableRow& row : rows) add(row);
  return text;
}

}  // namespace velto::cli
