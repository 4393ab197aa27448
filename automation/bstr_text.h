// BSTR <-> the system's 8-bit text, for board names and file names.
#pragma once

#include <string>
#include <string_view>

#include "automation/automation.h"

namespace velto::automation {

// The BSTR's characters (up to its length, not its first NUL) as 8-bit text; "" for null.
std::string BstrToAnsi(BSTR text);
// A new BSTR holding the 8-bit text widened; null when it cannot be allocated.
BSTR AnsiToBstr(std::string_view text);

}  // namespace velto::automation
