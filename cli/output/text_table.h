// Plain text tables: columns as wide as their widest cell, two spaces apart.
#pragma once

#include <string>
#include <vector>

namespace velto::cli {

using TableRow = std::vector<std::string>;

// The header, then each row, each line ending in a line feed; no trailing blanks. Cells come from
// files and peers: their control characters are shown escaped (Printable), never sent to the
// terminal.
std::string TableText(const TableRow& header, const std::vector<TableRow>& rows);

// `text` with every control character (C0, DEL and the C1 range U+0080..U+009F, which a terminal
// acts on as it does on ESC) written as \xNN or \u00NN.
std::string Printable(const std::string& text);

}  // namespace velto::cli
