// Text and JSON output of the verbs.
#include "cli/report.h"

#include <cstdio>
#include <iostream>

#include "link/result_codes.h"

namespace velto::cli {

// Collects one verb's output twice, as fields of a JSON object and as text lines, and prints one
// of the two when Finish is called. Value, Detail and Result only record; Finish chooses the form
// and turns the recorded result into the exit status.
std::string Meaning(int code) { return std::string(link::rc::ResultText(code)); }

void Report::Value(const std::string& key, const nlohmann::json& value, const std::string& text) {
  doc_[key] = value;
  text_ += key + ": " + text + "\n";
}

void Report::Detail(const std::string& key, const nlohmann::json& value, const std::string& text) {
  // The JSON field is set at any verbosity; only the text line depends on it.
  doc_[key] = value;
  if (options_.verbosity == Verbosity::kVerbose) text_ += key + ": " + text + "\n";
}

void Report::Result(int code) {
  has_result_ = true;
  result_ = code;
  doc_["result"] = code;
  doc_["meaning"] = Meaning(code);
}

int Report::Finish(int failure_exit) {
  const bool failed = has_result_ && result_ != 0;
  if (options_.json) {
    *text_out_ << doc_.dump() << std::endl;
  } else {
    // Quiet holds the text back on success only: a failed result still prints the values gathered
    // before it.
    if (options_.verbosity != Verbosity::kQuiet || !failed) *text_out_ << text_;
    if (has_result_) {
      const std::string line = "result " + std::to_string(result_) + ": " + Meaning(result_) + "\n";
      if (failed) {
        std::cerr << "veltorw: " << (file_.empty() ? "" : file_ + ": ") << line;
      } else if (options_.verbosity != Verbosity::kQuiet) {
        *text_out_ << line;
      }
    }
    text_out_->flush();
  }
  return failed ? failure_exit : kExitOk;
}

void Error(const std::string& message) { std::cerr << "veltorw: " << message << std::endl; }

void FileError(const std::string& file, const std::string& message, int line) {
  std::cerr << "veltorw: " << file << ": ";
  if (line > 0) std::cerr << line << ": ";
  std::cerr << message << std::endl;
}

}  // namespace velto::cli
