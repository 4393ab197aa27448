// One run of the command-line host against a board: the driver library installed, the trace
// started, the board opened through the control and closed at the end, so that an emulated
// board's state file is saved and a failure to save it is not lost.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/output/progress_line.h"
#include "cli/output/report.h"
#include "control/control.h"

namespace velto::cli {

struct RunPlaces;

struct GlobalOptions {
  std::string board = "emu";
  std::string trace;
  OutputOptions output;
  bool allow_unterminated = false;  // an S-record file without a termination record is taken, with a warning
  ProgressMode progress = ProgressMode::kAuto;
  // A recorded run's serial number, board, station and date, for the values it sets (nullptr:
  // not a recorded run; the verb fills in what it knows).
  const RunPlaces* places = nullptr;
  // The target address a bus verb uses when --target is not given (a configuration file's; ""
  // for the verb's own default).
  std::string default_target;
};

// For the lifetime of the guard a stop signal (Ctrl-C, SIGTERM, SIGHUP) becomes Cancel of the
// streamed run, and the command ends through its clean-up (interrupt.h).
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

class Session {
 public:
  explicit Session(const GlobalOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the packet trace (--trace or VELTO_TRACE) and opens the board; false (with the reason on
  // stderr) when either cannot be, before anything is sent.
  bool Open();
  // Closes an open board; false (reported, with the system's reason) when its state could not be
  // saved or the packet trace lost lines. Once closed, later calls give the same answer.
  bool Close();

  // A board opened by a method call (OpenDevice) is closed like one opened here; one closed by
  // a call (CloseDevice) is not closed again.
  void AdoptOpen() { open_ = true; }
  void ForgetOpen() { open_ = false; }

  control::CVeltoRWCtrl& control() { return *control_; }
  const GlobalOptions& options() const { return options_; }
  const ProgressOutput& progress() const { return *progress_; }

 private:
  GlobalOptions options_;
  std::unique_ptr<ProgressOutput> progress_;
  bool StartTrace();
  bool TraceKept();

  std::unique_ptr<control::CVeltoRWCtrl> control_;
  // From the open to the close: a stop signal waits for the close, which saves the board's state.
  std::optional<CancelOnInterrupt> held_;
  bool open_ = false;
  bool closed_well_ = true;  // no close has failed
};



}  // namespace velto::cli
