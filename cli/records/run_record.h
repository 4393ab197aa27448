// The record of one board run: which board got which files, when, with what result, and the
// target's device type and identity (instruction word 16) before and after. The process that runs
// the board fills it in as the run goes (the session and the report call in); it is the line the
// run log keeps, the outcome a board's child process hands its parent, and one entry of the
// production line's --json array.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/output/run_observer.h"

namespace velto::cli {

struct InputDigest {
  std::string file;    // as given on the command line
  std::string sha256;  // of the bytes the run used; empty when it read none
};

struct BoardRecord {
  std::string start;  // UTC, ISO 8601 with milliseconds: 2026-12-25T09:41:07.123Z
  std::string end;
  std::string host;
  std::string board;
  std::string verb;
  std::vector<InputDigest> inputs;
  std::optional<uint16_t> device_type;
  std::optional<uint32_t> word16_before;
  std::optional<uint32_t> word16_after;
  std::optional<int> result;  // none when the board did not open or the run sent no method
  std::string meaning;
  int exit = 1;
  double duration_s = 0;
  int try_number = 1;
  // A production line's facts: the station, the run's own id (unique among all runs), the serial
  // number the run had, and the parameter values it set (--set), filled in, in their order.
  std::string station;
  std::string run;
  std::optional<int64_t> serial;
  std::vector<std::pair<std::string, std::string>> values;
};

nlohmann::json RecordJson(const BoardRecord& record);
// nullopt when `doc` is no record (a field missing or of the wrong type).
std::optional<BoardRecord> RecordFromJson(const nlohmann::json& doc);

// "0x0202" and "0x020110"; "-" for none.
std::string DeviceTypeText(const std::optional<uint16_t>& type);
std::string WordText(const std::optional<uint32_t>& word);

// A UTC time as the records write it.
std::string UtcText(std::chrono::system_clock::time_point time);
std::string HostName();
// A fresh id for a board run: 16 random hex digits.
std::string NewRunId();
// The SHA-256 of the firmware: the first input's (the S-record file); "" for none.
std::string FirmwareDigest(const BoardRecord& record);

// The digests of the input files: each read whole again ("-", standard input, gets none). A
// run's own record takes its digests from the snapshots it used instead (RunRecorder::InputRead).
std::vector<InputDigest> DigestInputs(const std::vector<std::string>& files);

// Fills a record in as one board's run goes.
class RunRecorder : public RunObserver {
 public:
  RunRecorder(std::string board, std::string verb, std::vector<InputDigest> inputs, int try_number);

  // After the board opened: the device type and word 16 before anything is changed.
  void BoardOpened() override;
  void OpenFailed(const std::string& reason) override;
  // Before the board is closed: word 16 as the run left it.
  void BoardClosing() override;
  // The record's digest of the input is of these bytes.
  void InputRead(const std::string& given, const std::string& bytes) override;
  void Result(int code) override;
  void SaveFailed(const std::string& reason) override;
  // The record with its end, duration and exit status; the meaning from a failed save, else from
  // the result when the run had one and its exit agrees, else from what it wrote on stderr
  // (`message`), else from the exit status.
  BoardRecord Finish(int exit, const std::string& message);
  // The line's facts, once known.
  void SetStation(const std::string& station) { record_.station = station; }
  void SetSerial(int64_t serial) { record_.serial = serial; }
  void SetValues(std::vector<std::pair<std::string, std::string>> values) override { record_.values = std::move(values); }
  const std::string& run() const { return record_.run; }

 private:
  BoardRecord record_;
  std::chrono::system_clock::time_point start_;
  std::chrono::steady_clock::time_point steady_start_;
  bool open_failed_ = false;
  std::string save_failure_;
};

}  // namespace velto::cli
