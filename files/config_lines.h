// Line reading shared by the two configuration files: plain text, lines of at most 126 characters,
// '*' comment lines skipped.
#pragma once

#include <cstdio>

namespace velto::files {

inline constexpr int kConfigLineChars = 126;  // a longer line is read as several
inline constexpr char kCommentMark = '*';

class ConfigLines {
 public:
  ConfigLines() = default;
  ~ConfigLines();  // closes the file on every exit
  ConfigLines(const ConfigLines&) = delete;
  ConfigLines& operator=(const ConfigLines&) = delete;

  // Opens `path` in text mode; false when it cannot be opened.
  bool Open(const char* path);
  // The next line that is not a comment (NUL-terminated, line feed kept), or nullptr at the end.
  const char* Next();

 private:
  std::FILE* file_ = nullptr;
  char line_[kConfigLineChars + 1] = {};
};

// True when `line` is empty: it begins with a line feed or a carriage return.
inline bool IsEmptyLine(const char* line) { return line[0] == '\n' || line[0] == '\r'; }

}  // namespace velto::files
