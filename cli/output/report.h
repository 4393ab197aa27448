// What the command-line host prints and how it exits. A bus verb prints its values alone (a word
// as 0x0032, bytes as 0x01 0x02 on one line), -v adds the detail (method, DISPID, the parameters
// by name, the result line), -q prints nothing on success. A failure prints no value: stdout
// stays empty and stderr has one line saying what failed, where, and the result with its meaning.
// With --json one JSON object goes to stdout instead, for success and failure alike; its keys are
// snake_case.
//
// Exit status: 0 only for result 0; kExitFailed for any other result (the transfer or the run
// failed), kExitUsage for a command line that cannot be run, kExitMismatch when a comparison
// found the target different from the image.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace velto::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMismatch = 3;

enum class Verbosity { kQuiet, kNormal, kVerbose };

class JsonOutcome;
class RunObserver;

struct OutputOptions {
  bool json = false;
  Verbosity verbosity = Verbosity::kNormal;
  // With --json: the run's record of whether an object was printed and of what went to stderr
  // (owned by the application for the run; nullptr in text mode).
  JsonOutcome* outcome = nullptr;
  // When the run is recorded (run log, production line): told what the run does, each result
  // code among it (nullptr: not recorded).
  RunObserver* recorder = nullptr;
  // Closes the board before a report prints, so that a failure to save its state (reported on
  // stderr by the close, false) is part of the outcome it prints; empty when there is no board.
  std::function<bool()> close_board;
};

// When a text line is printed (never with -q, never on failure); kNever: a JSON field only.
enum class Show { kAlways, kVerbose, kNever };

// One verb's output, collected and printed once.
class Report {
 public:
  explicit Report(const OutputOptions& options) : options_(options) {}

  // A value the verb produced: a line "label: text" and a field of the JSON object.
  void Value(const std::string& key, const nlohmann::json& value, const std::string& text);
  void Value(const std::string& key, const nlohmann::json& value) { Value(key, value, value.dump()); }
  // A value printed alone ("0x0032"), a field of the JSON object.
  void Bare(const std::string& key, const nlohmann::json& value, const std::string& text);
  // A by-reference parameter after the call: a line "name: text" and a field of "params".
  void Param(const std::string& name, const nlohmann::json& value, const std::string& text, Show show);
  // A fact about the operation (the method, its DISPID), kept in the JSON object on failure.
  void Fact(const std::string& key, const nlohmann::json& value, const std::string& text, Show show);
  // Extra detail, shown with -v only (always in JSON).
  void Detail(const std::string& key, const nlohmann::json& value, const std::string& text) {
    Fact(key, value, text, Show::kVerbose);
  }
  // A line of text alone (no JSON field), shown as `show` says.
  void Text(const std::string& text, Show show) { AddLine(text, show); }
  // The result code of the operation: "result N: meaning".
  void Result(int code);
  // The same for a code `method` returned: a code with several meanings says only that method's.
  void Result(int code, std::string_view method);
  // What the failure was in plain words ("no device acknowledged at 0x16 (7-bit 0x0b)"): the
  // failure line gives it before the result code, and JSON as "message".
  void SetFailureText(const std::string& text) { failure_text_ = text; }
  // When the "result 0: success" line is printed on success (by default: always, not with -q).
  void SetResultShown(Show show) { result_show_ = show; }
  // Closes the board (close_board), prints everything and gives the exit status: kExitOk for
  // result 0 (or no result recorded) on a board closed cleanly, `failure_exit` for another result,
  // kExitFailed when the board's close failed.
  int Finish(int failure_exit = kExitFailed);

  // The file a failure is about, and the line in it when known: the failure line reads
  // "veltorw: FILE:LINE: result N: meaning"; JSON has "file" and "line" apart.
  void SetFile(const std::string& file, int line = 0);
  // What failed and where, when no file is involved: "veltorw: ReadSMBusWord at 0x55: result ...".
  void SetWhere(const std::string& where) { where_ = where; }
  // A likely cause of a failure, shown after the meaning in parentheses (and as "hint").
  void SetHint(const std::string& hint) { hint_ = hint; }
  // An output of the verb's could not be written (reported on stderr by its writer): the outcome
  // is a failure, whatever the result.
  void OutputFailed() { output_failed_ = true; }
  // The report goes to stderr: the verb's data takes stdout (an output named "-").
  void SendTextToStderr() { text_out_ = &std::cerr; }

  const OutputOptions& options() const { return options_; }
  bool has_result() const { return has_result_; }
  int result() const { return result_; }

 private:
  struct Line {
    std::string text;
    Show show;
  };
  void AddLine(std::string text, Show show);
  std::string FailureLine() const;

  OutputOptions options_;
  nlohmann::json doc_ = nlohmann::json::object();     // kept on failure
  nlohmann::json values_ = nlohmann::json::object();  // only on success
  std::vector<Line> lines_;
  std::string file_;
  int file_line_ = 0;
  std::string where_;
  std::string hint_;
  std::string failure_text_;
  std::string meaning_;
  Show result_show_ = Show::kAlways;
  std::ostream* text_out_ = &std::cout;
  bool has_result_ = false;
  int result_ = 0;
  bool output_failed_ = false;
};

// "veltorw: message" (or "veltorw: FILE: message", "veltorw: FILE: LINE: message") on stderr.
void Error(const std::string& message);
void FileError(const std::string& file, const std::string& message, int line = 0);

// The result code's meaning, from the result-code table.
std::string Meaning(int code);
// The one meaning of `code` that applies to `method` (link::rc::ResultTextFor).
std::string MeaningFor(std::string_view method, int code);

}  // namespace velto::cli
