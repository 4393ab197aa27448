// What the driver's OpenDevice and CloseDevice results mean. They are numbered apart from the
// methods' result codes (3 is "already open" here, an adapter error there), so the module shows
// them with texts of their own.
#pragma once

#include <string_view>

namespace velto::python {

// One line for an OpenDevice or CloseDevice result; a generic text for a code the driver does not
// give.
std::string_view OpenResultText(int code);

}  // namespace velto::python
