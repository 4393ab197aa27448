// The run log's appending descriptor.
#include "cli/json_text.h"
#include "cli/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define fsync _commit
#endif

namespace velto::cli {
namespace {
constexpr mode_t kLogMode = 0644;
}  // namespace

RunLog::~RunLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunLog::Open(const std::string& path, std::string* error) {
  // Opened first and judged by what was opened: a look at the path before opening races with
  // another process creating the log at that moment. Without blocking, so that a FIFO with no
  // reader is refused rather than waited on.
  int flags = O_WRONLY | O_APPEND | O_CREAT;
#ifdef O_CLOEXEC
  flags |= O_CLOEXEC;
#endif
#ifdef O_NONBLOCK
  flags |= O_NONBLOCK;
#endif
  fd_ = ::open(path.c_str(), flags, kLogMode);
  if (fd_ < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (error) *error = path + ": is not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
#ifdef O_NONBLOCK
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#endif
  path_ = path;
  return true;
}

bool RunLog::Append(const nlohmann::json& record, std::string* error) {
  const std::string line = JsonText(record) + "\n";
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(line.size())) {
    if (error) *error = path_ + ": " + (n < 0 ? std::strerror(errno) : "the line was written short");
    return false;
  }
  if (::fsync(fd_) != 0) {
    if (error) *error = path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace velto::cli
