// Configuration file lines.
#include "files/config_lines.h"

#include <cstring>

#include "platform/file_io.h"

namespace velto::files {

ConfigLines::~ConfigLines() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ConfigLines::Open(const char* path) {
  // One object reads one file: file_ stays set until the destructor, so a second Open() is refused
  // even after the last line.
  if (file_ != nullptr || path == nullptr || *path == '\0') return false;
  // A directory opens but every read fails; a device may never end: neither is opened.
  platform::PathKind kind;
  file_ = platform::OpenReadable(path, "r", kind);
  if (file_ == nullptr) return false;
  stream_ = kind == platform::PathKind::kPipe;
  streamed_ = 0;
  failed_ = false;
  line_number_ = 0;
  line_open_ = false;
  return true;
}

const char* ConfigLines::Next() {
  // A line of 300 characters comes back as pieces of 126, 126 and 48 plus the line feed, all under
  // one line number.
  while (file_ != nullptr && !failed_ && std::fgets(line_, sizeof line_, file_) != nullptr) {
    // Only a pipe is counted, and before the comment test, so skipped comments use up the
    // allowance too.
    if (stream_ && (streamed_ += std::strlen(line_)) > kMaxConfigStreamBytes) {
      failed_ = true;
      break;
    }
    if (!line_open_) ++line_number_;
    const size_t length = std::strlen(line_);
    // The zero test keeps the index from going below the buffer when a piece starts with a NUL
    // byte.
    line_open_ = length == 0 || line_[length - 1] != '\n';
    if (line_[0] != kCommentMark) return line_;
  }
  if (file_ != nullptr && std::ferror(file_)) failed_ = true;
  return nullptr;
}

}  // namespace velto::files
