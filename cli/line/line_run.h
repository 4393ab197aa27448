// A production-line run: one verb (program, compare or read-flash) on several boards at once,
// each board in its own child process of veltorw, at most `jobs` together, a failed board run
// again up to `retries` times, every try recorded in the run log. The parent learns each try's
// outcome from the record the child writes to its outcome channel (child_runs.h) and its progress
// from the child's --progress json lines on stderr; any other stderr line is a message of that
// board's, shown under its name. Ctrl-C is passed on to every running board, which cancels its
// run as a single-board run is cancelled; boards not yet started are not started, and the summary
// is still printed.
#pragma once

#include <string>
#include <vector>

#include "cli/output/progress_line.h"
#include "cli/line/recorded_run.h"

namespace velto::cli {

class JsonOutcome;

struct LineRequest {
  std::vector<std::string> boards;
  std::vector<std::string> args;    // the command line after the program's name
  std::string verb;                 // as the log names it
  std::vector<std::string> inputs;  // the input files, for a try that left no record of its own
  int jobs = 0;                     // 0: every board at once
  int retries = 0;
  std::string log;                  // the record's destination (a file or a database); "" for none
  LineSetup setup;                  // serials and station
  std::string spool;                // where records wait that the database could not take
  ProgressMode progress = ProgressMode::kAuto;
  bool json = false;
  bool quiet = false;
  JsonOutcome* outcome = nullptr;   // with --json: told that the array was printed
};

// Runs the boards and returns the exit status: kExitOk when every board succeeded, kExitMismatch
// when the only failures are comparisons that found a difference, kExitFailed otherwise (and
// kExitInterrupted after a Ctrl-C that left a board unfinished).
int RunLine(const LineRequest& request);

}  // namespace velto::cli
