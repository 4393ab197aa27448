// Conversion between the system's 8-bit ("ANSI") text and the wide (UTF-16) text of BSTRs.
// Off Windows the 8-bit encoding is UTF-8, the encoding of file names on these systems.
#pragma once

#include <string>
#include <string_view>

namespace velto::platform {

std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);

}  // namespace velto::platform
