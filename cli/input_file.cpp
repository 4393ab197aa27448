// Reading the verbs' input files up front, and the private copy of a pipe.
#include "cli/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus/packet_script.h"
#include "cli/std_streams.h"
#include "files/config_lines.h"
#include "files/srec_file_reader.h"
#include "link/result_codes.h"
#include "platform/file_io.h"

namespace velto::cli {

const InputFormat kSrecInput{files::kMaxSrecFileBytes, link::rc::kSrecOpen};
const InputFormat kConfigInput{files::kMaxConfigStreamBytes, link::rc::kConfigOpen};
const InputFormat kScriptInput{bus::kMaxScriptStreamBytes, link::rc::kGeneralFailure};

InputFile::~InputFile() {
  if (!copy_.empty()) std::remove(copy_.c_str());
}

bool InputFile::Read(const std::string& path, size_t max_bytes) {
  path_ = InputPath(path);
  if (platform::ReadWholeFile(path_, max_bytes, bytes_, &error_) != platform::ReadStatus::kOk) {
    if (IsStdStream(path) && error_.starts_with(path_)) error_.replace(0, path_.size(), ShownInput(path));
    return false;
  }
  // What was read of a pipe is gone from it: the control gets a copy to open.
  if (platform::KindOfPath(path_) == platform::PathKind::kPipe) return MakeCopy();
  return true;
}

bool InputFile::MakeCopy() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/veltorw-input-XXXXXX";
  const int fd = ::mkstemp(name.data());  // created exclusively, readable by its owner only
  if (fd < 0) {
    error_ = path_ + ": cannot keep what was read from it: " + std::strerror(errno);
    return false;
  }
  copy_ = name;  // removed with this object, written or not
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error_ = path_ + ": cannot keep what was read from it: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
  if (std::fclose(file) != 0 || !written) {
    error_ = path_ + ": cannot keep what was read from it: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace velto::cli
