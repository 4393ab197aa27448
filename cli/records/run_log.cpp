// The run log's appending descriptor.
#include "cli/output/json_text.h"
#include "cli/records/run_log.h"

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"

#ifdef _WIN32
#include <io.h>
#define fsync _commit
#define close _close
#else
#include <unistd.h>
#endif

namespace velto::cli {

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLog::Open(const std::string& path, std::string* error) {
  // Lines are read back as records: only a regular file is a log.
  fd_ = platform::OpenForAppend(path, platform::WriteTarget::kRegularOnly, error);
  if (fd_ < 0) return false;
  path_ = path;
  return true;
}

bool RunLog::Append(const nlohmann::json& record, std::string* error) {
  // One write for the line, so that lines of several processes never interleave.
  if (!platform::AppendAll(fd_, JsonText(record) + "\n")) {
    if (error) *error = path_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  if (::fsync(fd_) != 0) {
    if (error) *error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace velto::cli
