// The process's environment, written: the one setting the command line hands the driver library
// (which reads it when it opens a board) has a POSIX and a Windows form.
#pragma once

#include <string>

namespace velto::platform {

// Sets `name` to `value` for this process (and the libraries it loaded); false when refused.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace velto::platform
