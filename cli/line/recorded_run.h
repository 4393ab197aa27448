// One board's run, recorded: the record's destination (--log) opened before anything is sent (one
// that cannot be reached fails the run there), the serial number reserved (--serials) before the
// board is opened, a recorder in the session while the verb runs, then the number marked used or
// void, and the record appended to the log and/or written to the parent's outcome channel. What a
// database could not take after the run goes to the spool, and the run's exit status stays.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/records/serial_source.h"
#include "cli/session/session.h"

namespace velto::cli {

// A production line's settings of one run.
struct LineSetup {
  std::string serials;  // the serial source; "" for none
  SerialSetup serial_setup;
  std::string station;  // "" for the host name
  std::string spool;    // "" for the default beside the configuration
  int n = 1;            // the board's place on the line
  bool dry_run = false;  // no number reserved: the next one shown
};

struct RecordTarget {
  std::string log;       // "" for none
  int outcome_fd = -1;   // a multi-board run's child: where its parent reads the record
  int try_number = 1;
  LineSetup line;
  std::string param;     // the run's parameter file, for the spool's default place
};

// The station's name: --station, else the host name.
std::string StationName(const LineSetup& line);
// The spool's path for a run: --spool, else beside the configuration.
std::string SpoolPath(const RecordTarget& target, const std::vector<std::string>& inputs);

// Runs `run` with a recorder in the options and returns its exit status (kExitFailed when the
// record could not be written anywhere, or no serial number could be reserved).
int RunRecorded(GlobalOptions options, const std::string& verb, const std::vector<std::string>& inputs,
                const RecordTarget& target, const std::function<int(const GlobalOptions&)>& run);

}  // namespace velto::cli
