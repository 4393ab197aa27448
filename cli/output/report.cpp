// Text and JSON output of the verbs.
#include "cli/output/json_text.h"
#include "cli/output/report.h"

#include <cstdio>
#include <iostream>

#include "cli/output/json_outcome.h"
#include "cli/output/run_observer.h"
#include "driver/bus_info.h"
#include "link/result_codes.h"

namespace velto::cli {

std::string Meaning(int code) { return std::string(link::rc::ResultText(code)); }

std::string MeaningFor(std::string_view method, int code) { return std::string(link::rc::ResultTextFor(method, code)); }

void Report::AddLine(std::string text, Show show) { lines_.push_back({std::move(text), show}); }

void Report::Value(const std::string& key, const nlohmann::json& value, const std::string& text) {
  values_[key] = value;
  AddLine(key + ": " + text, Show::kAlways);
}

void Report::Bare(const std::string& key, const nlohmann::json& value, const std::string& text) {
  values_[key] = value;
  AddLine(text, Show::kAlways);
}

void Report::Param(const std::string& name, const nlohmann::json& value, const std::string& text, Show show) {
  values_["params"][name] = value;
  AddLine(name + ": " + text, show);
}

void Report::Fact(const std::string& key, const nlohmann::json& value, const std::string& text, Show show) {
  doc_[key] = value;
  AddLine(key + ": " + text, show);
}

void Report::Result(int code) { Result(code, {}); }

void Report::Result(int code, std::string_view method) {
  has_result_ = true;
  result_ = code;
  meaning_ = method.empty() ? Meaning(code) : MeaningFor(method, code);
  doc_["result"] = code;
  doc_["meaning"] = meaning_;
  if (options_.recorder) options_.recorder->Result(code);
}

void Report::SetFile(const std::string& file, int line) {
  file_ = file;
  file_line_ = line;
  doc_.erase("file");
  doc_.erase("line");
  if (!file.empty()) doc_["file"] = file;
  if (!file.empty() && line > 0) doc_["line"] = line;
}

std::string Report::FailureLine() const {
  const std::string where =
      file_.empty() ? where_ : (file_line_ > 0 ? file_ + ":" + std::to_string(file_line_) : file_);
  std::string line = "veltorw: " + (where.empty() ? "" : where + ": ");
  if (failure_text_.empty()) {
    line += "result " + std::to_string(result_) + ": " + meaning_;
    if (!hint_.empty()) line += " (" + hint_ + ")";
    return line;
  }
  line += failure_text_ + " (result " + std::to_string(result_) + ")";
  if (!hint_.empty()) line += "; " + hint_;
  return line;
}

int Report::Finish(int failure_exit) {
  const bool result_failed = has_result_ && result_ != 0;
  // What a real bus said of the transfer that failed ("this bus carries SMBus blocks of at most
  // 32 bytes ..."): the result code alone cannot say it. Taken before the close forgets the board.
  const std::string bus_message = result_failed ? driver::TakeBusMessage() : std::string();
  // A result 0 whose board could not be closed cleanly (its state not saved) is no success: the
  // close says why on stderr, and the outcome below is a failure.
  const bool closed = !options_.close_board || options_.close_board();
  const bool failed = result_failed || !closed || output_failed_;
  const int exit = result_failed ? failure_exit : kExitFailed;
  if (options_.json) {
    nlohmann::json doc = doc_;
    if (failed) {
      if (!result_failed) doc["error"] = kFailedErrorKind;
      if (!hint_.empty()) doc["hint"] = hint_;
      if (!bus_message.empty()) doc["bus_message"] = bus_message;
      std::string message = failure_text_;
      if (options_.outcome && !options_.outcome->messages().empty()) {
        message += (message.empty() ? "" : "\n") + options_.outcome->messages();
      }
      if (!message.empty()) doc["message"] = message;
    } else {
      doc.update(values_);
    }
    *text_out_ << JsonText(doc) << std::endl;
    if (options_.outcome) options_.outcome->MarkPrinted();
    return failed ? exit : kExitOk;
  }
  if (failed) {
    if (result_failed) std::cerr << FailureLine() << std::endl;
    if (!bus_message.empty()) std::cerr << "veltorw: bus: " << bus_message << std::endl;
    return exit;
  }
  if (options_.verbosity == Verbosity::kQuiet) return kExitOk;
  const bool verbose = options_.verbosity == Verbosity::kVerbose;
  for (const Line& line : lines_) {
    if (line.show == Show::kAlways || (verbose && line.show == Show::kVerbose)) *text_out_ << line.text << "\n";
  }
  if (has_result_ && (result_show_ == Show::kAlways || verbose)) {
    *text_out_ << "result " << result_ << ": " << meaning_ << "\n";
  }
  text_out_->flush();
  return kExitOk;
}

void Error(const std::string& message) { std::cerr << "veltorw: " << message << std::endl; }

void FileError(const std::string& file, const std::string& message, int line) {
  std::cerr << "veltorw: " << file << ": ";
  if (line > 0) std::cerr << line << ": ";
  std::cerr << message << std::endl;
}

}  // namespace velto::cli
