// What the host does around a method that takes files or runs a streamed flash run: its file
// arguments read once into snapshots and judged before the board is touched (an S-record file
// must hold data and end in a good termination record, a parameter file's lines must read as
// written), and a Ctrl-C that came too late to stop the run told rather than lost.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cli/inputs/input_file.h"
#include "cli/output/report.h"
#include "control/dispatch_table.h"
#include "flash/progress_view.h"

namespace velto::cli {

// The snapshots a judge looks at, with the names the messages give them ("" for none).
struct JudgedInputs {
  std::string srec_shown;
  std::string srec;                          // the snapshot's name
  std::string param_shown;
  const std::string* param_bytes = nullptr;  // the parameter file's snapshot
};

// The image's counts as the judge loaded it (without configuration files).
struct ImageCounts {
  int64_t instruction_words = 0;
  int64_t data_flash_bytes = 0;
};

// Judges the S-record file and the parameter file with no board: refuses (says why, returns the
// exit status) an image with no data record, a termination record whose checksum does not match
// (with the control's result for a bad record), a file without a termination record unless
// `allow_unterminated` (then a warning), and a parameter file with a line that would not be read
// as written. A file that does not load is left to the control, which says why with its code.
std::optional<int> JudgeInputs(const JudgedInputs& files, bool allow_unterminated, const OutputOptions& output,
                               ImageCounts* counts = nullptr);

// The files of one call, alive until the call has returned (the snapshots are removed with them).
class MethodInputs {
 public:
  // Reads each file argument of `m` in `args` within its format's size and puts the name of its
  // snapshot, which the control is to open, in its place; the run's record gets the digest of
  // each snapshot. On the first that cannot be read: reports why, then its result as the control
  // gives it for such a file, and returns the exit status.
  std::optional<int> Prepare(const control::MethodInfo& m, std::vector<std::string>& args, const OutputOptions& output);
  // Judges the snapshots (JudgeInputs below) and keeps the image's counts.
  std::optional<int> Judge(bool allow_unterminated, const OutputOptions& output);

  // The S-record file among them as given and its snapshot, "" for none; the same for the
  // configuration files.
  const std::string& srec_path() const { return srec_path_; }
  const std::string& srec() const { return srec_; }
  const std::string& param() const { return param_; }
  const std::string& copy() const { return copy_; }
  // The image's counts as the judge loaded it (without configuration files), for a run's summary.
  int64_t instruction_words() const { return counts_.instruction_words; }
  int64_t data_flash_bytes() const { return counts_.data_flash_bytes; }

 private:

  std::deque<InputFile> files_;
  std::string srec_path_;
  std::string srec_;
  std::string param_path_;
  std::string param_;
  const InputFile* param_file_ = nullptr;
  std::string copy_;
  ImageCounts counts_;
};

inline constexpr char kNoTerminationText[] = "no termination record: the file may be cut short";
inline constexpr char kLateCancelText[] = "cancel came after the last packet was sent; the run finished";

// After a streamed run that ended (`finished`: result 0, or a comparison that found a
// difference): tells on stderr when a Ctrl-C came too late to stop it. Takes the pending request
// in any case, so it cannot cancel a later run.
void NoteLateCancel(flash::RunKind kind, bool finished);

}  // namespace velto::cli
