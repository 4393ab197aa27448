// The run log: one JSON line per board run, appended to a file that any number of runs and
// processes share. Each line goes out in one write(2) on a descriptor opened with O_APPEND and is
// flushed to disk before the next, so that lines never interleave and a finished run is not lost.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velto::cli {

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` for appending, creating it (platform::OpenForAppend): a symbolic link, a missing
  // folder, a full disk and anything but a regular file are refused. False with the reason
  // ("log.jsonl: Permission denied").
  bool Open(const std::string& path, std::string* error);
  // Appends `record` as one line; false with the reason.
  bool Append(const nlohmann::json& record, std::string* error);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace velto::cli
