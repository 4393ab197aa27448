// Reading the verbs' input files up front into private snapshots.
#include "cli/inputs/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bus/packet_script.h"
#include "cli/inputs/std_streams.h"
#include "files/config_lines.h"
#include "files/srec_file_reader.h"
#include "link/result_codes.h"
#include "platform/file_io.h"
#include "platform/temp_files.h"

namespace velto::cli {

const InputFormat kSrecInput{files::kMaxSrecFileBytes, link::rc::kSrecOpen};
const InputFormat kConfigInput{files::kMaxConfigStreamBytes, link::rc::kConfigOpen};
const InputFormat kScriptInput{bus::kMaxScriptStreamBytes, link::rc::kGeneralFailure};

bool InputFile::Read(const std::string& path, size_t max_bytes) {
  path_ = InputPath(path);
  if (platform::ReadWholeFile(path_, max_bytes, bytes_, &error_) != platform::ReadStatus::kOk) {
    if (IsStdStream(path) && error_.starts_with(path_)) error_.replace(0, path_.size(), ShownInput(path));
    return false;
  }
  return MakeCopy();
}

bool InputFile::MakeCopy() {
  std::string why;
  if (!copy_.Keep("veltorw-input-", bytes_, &why)) {
    error_ = path_ + ": cannot keep what was read from it: " + why;
    return false;
  }
  return true;
}

}  // namespace velto::cli
