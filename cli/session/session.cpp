// Opening and closing the board for one command.
#include "cli/session/session.h"

#include <cstdlib>
#include <optional>

#include "automation/bstr_text.h"
#include "bus/adapter.h"
#include "emu/board_state.h"
#include "driver/board_name.h"
#include "driver/install.h"
#include "driver/trace.h"
#include "driver/open_failure.h"
#include "driver/open_result_text.h"
#include "driver/veltousb.h"
#include "cli/session/interrupt.h"
#include "cli/output/run_observer.h"
#include "flash/progress_view.h"
#include "platform/process_env.h"

namespace velto::cli {
namespace {

constexpr char kTraceVariable[] = "VELTO_TRACE";

std::string OpenFailure(int code) {
  if (const auto text = driver::OpenResultText(code)) return std::string(*text);
  return "cannot open the board (driver result " + std::to_string(code) + ")";
}

// Why the driver knows no such board: the name's own fault ("bad baud: ..."), when it has one.
std::optional<std::string> BoardNameFailure(const std::string& board_name) {
  driver::BoardName board;
  std::string error;
  if (driver::ParseBoardName(board_name, board, &error)) return std::nullopt;
  return error;
}

// Why the state file of an `emu:PATH` board was refused, found by loading it again: the driver's
// result says only that it was.
std::optional<std::string> StateFileFailure(const std::string& board_name) {
  driver::BoardName board;
  if (!driver::ParseBoardName(board_name, board) || board.kind != driver::BoardKind::kEmu ||
      board.emu.state_path.empty()) {
    return std::nullopt;
  }
  emu::Board scratch;
  std::string error;
  if (emu::LoadBoardState(scratch, board.emu.state_path, &error) != emu::LoadStatus::kBad) return std::nullopt;
  return error;
}

}  // namespace

Session::Session(const GlobalOptions& options) : options_(options) {
  driver::InstallAsDefault();
  // The driver starts its packet trace when it opens a board, from this setting (a board opened by
  // a method call, OpenDevice, is traced too).
  if (!options_.trace.empty()) platform::SetEnvironmentValue("VELTO_TRACE", options_.trace);
  // A verb's report closes the board before it prints, so that its outcome says whether the
  // board's state was kept.
  options_.output.close_board = [this] { return Close(); };
  progress_ = std::make_unique<ProgressOutput>(options_.progress,
                                               options_.output.verbosity == Verbosity::kQuiet || options_.output.json);
  control_ = std::make_unique<control::CVeltoRWCtrl>();
}

Session::~Session() {
  Close();
  control_.reset();  // the control's own CloseDevice finds nothing open
  progress_.reset();  // the default UI again
}

// The trace is opened here rather than left to the driver's open, which cannot say why it failed:
// a trace that cannot be kept (a link, a FIFO with no reader, a missing folder, a full disk) stops
// the command before anything is sent.
bool Session::StartTrace() {
  const char* from_env = std::getenv(kTraceVariable);
  const std::string path = !options_.trace.empty() ? options_.trace : from_env ? from_env : "";
  if (path.empty()) return true;
  if (driver::SetTraceFile(path)) return true;
  const std::string reason = driver::LastTraceFailure();
  Error(std::string(options_.trace.empty() ? kTraceVariable : "--trace") + ": " +
        (reason.empty() ? path + ": cannot open" : reason));
  if (options_.output.recorder) options_.output.recorder->OpenFailed("the packet trace cannot be written: " + reason);
  return false;
}

// Whether every line of the trace was written; a failed write is reported once.
bool Session::TraceKept() {
  const std::string reason = driver::LastTraceFailure();
  if (reason.empty()) return true;
  Error(std::string(options_.trace.empty() ? kTraceVariable : "--trace") + ": the trace is incomplete: " + reason);
  driver::SetTraceFile("");  // told once; the trace stays off
  return false;
}

bool Session::Open() {
  held_.emplace();
  // A stop signal that came before the board is opened ends the command here, with nothing sent.
  if (Interrupted() || !StartTrace()) {
    held_.reset();
    return false;
  }
  BSTR name = automation::AnsiToBstr(options_.board);
  const short code = bus::OpenDevice(&name);
  SysFreeString(name);
  if (code != 0) {
    // The driver's own words when it has them ("cannot connect: Connection refused"), else the
    // code's meaning.
    std::string reason = driver::LastOpenFailure();
    const bool driver_said = !reason.empty();
    if (!driver_said) reason = OpenFailure(code);
    if (code == VELTOUSB_BAD_STATE_FILE && !driver_said) reason = StateFileFailure(options_.board).value_or(reason);
    if (code == VELTOUSB_UNKNOWN_BOARD) reason = BoardNameFailure(options_.board).value_or(reason);
    Error(options_.board + ": " + reason);
    if (options_.output.recorder) options_.output.recorder->OpenFailed(reason);
    held_.reset();
    return false;
  }
  open_ = true;
  if (options_.output.recorder) options_.output.recorder->BoardOpened();
  return true;
}

bool Session::Close() {
  if (!open_) return closed_well_;
  open_ = false;
  if (options_.output.recorder) options_.output.recorder->BoardClosing();
  const short code = bus::CloseDevice();
  if (code == VELTOUSB_SAVE_FAILED) {
    std::string reason = driver::LastCloseFailure();
    if (reason.empty()) reason = OpenFailure(code);
    Error(options_.board + ": the emulated board's state could not be saved, so what was done to it is lost: " +
          reason);
    if (options_.output.recorder) options_.output.recorder->SaveFailed(reason);
    closed_well_ = false;
  }
  if (!TraceKept()) closed_well_ = false;
  held_.reset();  // a stop signal now ends the command as it is
  return closed_well_;
}

}  // namespace velto::cli
