// Plain text tables: columns as wide as their widest cell, two spaces apart.
#pragma once

#include <string>
#include <vector>

namespace velto::cli {

using TableRow = std::vector<std::string>;

// The header, then each row, each line ending in a line feed; no trailing blanks.
std::string TableText(const TableRow& header, const std::vector<TableRow>& rows);

}  // namespace velto::cli
