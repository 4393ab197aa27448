// The error of a command line that cannot be run: a faulty argument, an option value out of its
// range, a combination refused. Whatever reads the command line throws it; the application prints
// the message and exits with kExitUsage before anything is sent to a board.
#pragma once

#include <string>

namespace velto::cli {

struct UsageError {
  std::string message;
};

}  // namespace velto::cli
