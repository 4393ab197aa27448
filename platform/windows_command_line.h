// A Windows command line from an argument list, quoted so that the child's parser (the C runtime's,
// or CommandLineToArgvW) gives back exactly the same arguments. Plain string code, so that the
// native tests check it too.
#pragma once

#include <string>
#include <vector>

namespace velto::platform {

// One argument after the program's name: as it is when it needs no quotes, else in quotes with
// the backslashes before a quote (or before the closing quote) doubled.
std::string QuoteWindowsArgument(const std::string& arg);

// The program's path (in quotes, which it may not contain) and each argument quoted, space-separated.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace velto::platform
