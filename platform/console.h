// The standard streams as the terminal sees them: whether one is a terminal (console), and raw
// bytes through one (Windows translates line ends in text mode; POSIX never does).
#pragma once

#include <cstdio>

namespace velto::platform {

// True when `stream` is an interactive terminal (a console on Windows; the NUL device is not).
bool IsTerminal(std::FILE* stream);
// Bytes pass through `stream` as they are from now on: no "\n" to "\r\n" on the way out, no "\r\n"
// to "\n" or Ctrl-Z end on the way in.
void UseBinaryMode(std::FILE* stream);

}  // namespace velto::platform
