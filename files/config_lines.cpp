// Configuration file lines.
#include "files/config_lines.h"

namespace velto::files {

ConfigLines::~ConfigLines() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ConfigLines::Open(const char* path) {
  if (file_ != nullptr || path == nullptr || *path == '\0') return false;
  file_ = std::fopen(path, "r");
  return file_ != nullptr;
}

const char* ConfigLines::Next() {
  while (file_ != nullptr && std::fgets(line_, sizeof line_, file_) != nullptr) {
    if (line_[0] != kCommentMark) return line_;
  }
  return nullptr;
}

}  // namespace velto::files
