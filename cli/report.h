// What the command-line host prints and how it exits. Every result code is shown with its
// meaning; with --json one JSON object goes to stdout instead of text.
//
// Exit status: 0 only for result 0; kExitFailed for any other result (the transfer or the run
// failed), kExitUsage for a command line that cannot be run, kExitMismatch when a comparison
// found the target different from the image.
#pragma once

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace velto::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMismatch = 3;

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct OutputOptions {
  bool json = false;
  Verbosity verbosity = Verbosity::kNormal;
};

// One verb's output, collected and printed once.
class Report {
 public:
  explicit Report(const OutputOptions& options) : options_(options) {}

  // A value the verb produced: a line "label: text" and a field of the JSON object.
  void Value(const std::string& key, const nlohmann::json& value, const std::string& text);
  void Value(const std::string& key, const nlohmann::json& value) { Value(key, value, value.dump()); }
  // Extra detail, shown with -v only (always in JSON).
  void Detail(const std::string& key, const nlohmann::json& value, const std::string& text);
  // The result code of the operation: "result N: meaning".
  void Result(int code);
  // Prints everything and gives the exit status: kExitOk for result 0 (or no result recorded),
  // `failure_exit` otherwise.
  int Finish(int failure_exit = kExitFailed);

  // The file a failure is about: its line reads "veltorw: FILE: result N: meaning".
  void SetFile(const std::string& file) { file_ = file; }
  // The report goes to stderr: the verb's data takes stdout (an output named "-").
  void SendTextToStderr() { text_out_ = &std::cerr; }

  const OutputOptions& options() const { return options_; }
  bool has_result() const { return has_result_; }
  int result() const { return result_; }

 private:
  OutputOptions options_;
  nlohmann::json doc_ = nlohmann::json::object();
  std::string text_;
  std::string file_;
  std::ostream* text_out_ = &std::cout;
  bool has_result_ = false;
  int result_ = 0;
};

// "veltorw: message" (or "veltorw: FILE: message", "veltorw: FILE: LINE: message") on stderr.
void Error(const std::string& message);
void FileError(const std::string& file, const std::string& message, int line = 0);

// The result code's meaning, from the result-code table.
std::string Meaning(int code);

}  // namespace velto::cli
