// `program --dry-run` and `compare --dry-run`: the files, the target's device type and the image
// are loaded and checked against the board as the run would, then the run itself goes to an
// emulated chip of that device type behind a counting driver instead of the board, so that no
// flash command reaches the target. The figures: packets and bytes each way, and how long the
// run takes on a QD5140 by the emulator's time model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/output/load_report.h"
#include "cli/session/session.h"
#include "files/parameter_values.h"

namespace velto::cli {

struct DryRunFigures {
  uint64_t packets = 0;         // puts, as the packet trace counts them
  uint64_t bytes_sent = 0;
  uint64_t answers = 0;         // answer packets the adapter would send
  uint64_t bytes_received = 0;
  double seconds = 0;           // modelled adapter and link time at scale 1
  int result = 0;               // the method's result against the emulated chip
};

// Calls `call` (a host method that talks to the board through the driver seam) with the seam on
// a counting driver over a fresh emulated chip of `device_type`, its flashes erased; the real
// driver is back in force on return.
// REQUIRES: no run or transaction in progress.
DryRunFigures CountRun(uint16_t device_type, const std::function<int()>& call);

// The dry run of `program` or `compare` (the S-record method `method` with `args` as RunMethod
// takes them): reads the files once into snapshots and judges them, opens the board, loads and
// checks the image through the normal loader (reads only), counts the run, and reports the
// figures; `shown` names the files in messages, `values` are those --set set (filled in, shown).
// Returns the exit status.
int DryRunVerb(Session& session, const std::string& method, std::vector<std::string> args, const LoadFiles& shown,
               const std::vector<files::ParameterValue>& values = {});

}  // namespace velto::cli
