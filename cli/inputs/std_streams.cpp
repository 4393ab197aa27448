// Standard input and output as files.
#include "cli/inputs/std_streams.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/inputs/usage_error.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/temp_files.h"

namespace velto::cli {

bool OneOutputIsStdout(std::initializer_list<std::string> outputs) {
  int count = 0;
  for (const std::string& o : outputs) count += IsStdStream(o) ? 1 : 0;
  if (count > 1) throw UsageError{"only one output can be - (standard output)"};
  return count == 1;
}

std::string InputPath(const std::string& path) { return IsStdStream(path) ? platform::kStdinPath : path; }
std::string ShownInput(const std::string& path) { return IsStdStream(path) ? "standard input" : path; }
std::string ShownOutput(const std::string& path) { return IsStdStream(path) ? "standard output" : path; }

void KeepStandardDescriptors() {
#ifndef _WIN32
  constexpr int kStandardDescriptors = 3;
  for (int fd = 0; fd < kStandardDescriptors; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free number: this one, as the ones below it are open by now.
    const int stand_in = ::open("/dev/null", O_RDONLY);
    if (stand_in >= 0 && stand_in != fd) ::close(stand_in);
  }
#endif
}

bool WriteStdout(std::string_view bytes, std::string* error) {
  platform::UseBinaryMode(stdout);  // the bytes as they are, also on Windows
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (std::fflush(stdout) == 0 && written) return true;
  if (error) *error = std::string("standard output: cannot write: ") + std::strerror(errno ? errno : EIO);
  return false;
}

OutputThroughFile::OutputThroughFile(const std::string& path) {
  if (!IsStdStream(path)) {
    name_ = path;
    return;
  }
  std::string why;
  if (!platform::MakePrivateFolder("veltorw-output-", folder_, &why)) {  // readable by its owner only
    error_ = "standard output: cannot make a temporary folder: " + why;
    return;
  }
  name_ = (std::filesystem::path(folder_) / "output").string();
}

OutputThroughFile::~OutputThroughFile() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool OutputThroughFile::Deliver() {
  if (folder_.empty()) return true;
  std::string bytes;
  if (platform::ReadWholeFile(name_, SIZE_MAX, bytes, &error_) != platform::ReadStatus::kOk) return false;
  return WriteStdout(bytes, &error_);
}

}  // namespace velto::cli
