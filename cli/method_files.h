// What the host does around a method that takes files or runs a streamed flash run: its file
// arguments read and judged before the board is touched, the S-record file's termination record
// checked, and a Ctrl-C that came too late to stop the run told rather than lost.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cli/input_file.h"
#include "cli/report.h"
#include "control/dispatch_table.h"
#include "flash/progress_view.h"

namespace velto::cli {

// The files of one call, alive until the call has returned (a pipe's copy is removed with them).
class MethodInputs {
 public:
  // Reads each file argument of `m` in `args` within its format's size and puts the name the
  // control is to open in its place. On the first that cannot be read: reports why, then its
  // result as the control gives it for such a file, and returns the exit status.
  std::optional<int> Prepare(const control::MethodInfo& m, std::vector<std::string>& args, const OutputOptions& output);
  // The S-record file among them as given and as the control opens it, "" for none.
  const std::string& srec_path() const { return srec_path_; }
  const std::string& srec() const { return srec_; }

 private:
  std::deque<InputFile> files_;
  std::string srec_path_;
  std::string srec_;
};

inline constexpr char kNoTerminationText[] = "no termination record: the file may be cut short";
inline constexpr char kLateCancelText[] = "cancel came after the last packet was sent; the run finished";

// Loads the S-record file `name` with no board to see whether a termination record (S7/S8/S9)
// ends it: a warning on stderr when none does, or with `strict` a refusal. False when the verb is
// to stop (nothing sent to the board). A file that does not load is left to the control's code.
bool CheckTermination(const std::string& shown, const std::string& name, bool strict);
// The same for an image already loaded.
bool JudgeTermination(const std::string& shown, bool terminated, bool strict);

// After a streamed run that ended (`finished`: result 0, or a comparison that found a
// difference): tells on stderr when a Ctrl-C came too late to stop it. Takes the pending request
// in any case, so it cannot cancel a later run.
void NoteLateCancel(flash::RunKind kind, bool finished);

}  // namespace velto::cli
