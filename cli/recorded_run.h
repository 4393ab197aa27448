// One board's run, recorded: the run log opened before anything is sent (a log that cannot be
// written fails the run there), a recorder in the session while the verb runs, and the record
// appended to the log and/or written to the parent's outcome channel at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/session.h"

namespace velto::cli {

struct RecordTarget {
  std::string log;       // "" for none
  int outcome_fd = -1;   // a production line's child: where its parent reads the record
  int try_number = 1;
};

// Runs `run` with a recorder in the options and returns its exit status (kExitFailed when the
// record could not be written).
int RunRecorded(GlobalOptions options, const std::string& verb, const std::vector<std::string>& inputs,
                const RecordTarget& target, const std::function<int(const GlobalOptions&)>& run);

}  // namespace velto::cli
