// What a recorded run is told as it goes: the board opened or not, the input bytes it used, each
// result code, the values it set, the close. The report and the session call it; the run record
// (cli/records/run_record.h) implements it, so neither of them names the record's code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velto::cli {

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // After the board opened, before anything is changed on it.
  virtual void BoardOpened() = 0;
  // The board did not open: why.
  virtual void OpenFailed(const std::string& reason) = 0;
  // Before the board is closed.
  virtual void BoardClosing() = 0;
  // The run read the input `given` (as the verb passed it on) into the snapshot `bytes` it then
  // used.
  virtual void InputRead(const std::string& given, const std::string& bytes) = 0;
  // A result code the run's report gave (the last one counts).
  virtual void Result(int code) = 0;
  // The board closed, but its state could not be saved: why.
  virtual void SaveFailed(const std::string& reason) = 0;
  // The parameter values the run set (--set), filled in, in their order.
  virtual void SetValues(std::vector<std::pair<std::string, std::string>> values) = 0;
};

}  // namespace velto::cli
