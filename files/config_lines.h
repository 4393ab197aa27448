// Line reading shared by the two configuration files: plain text, lines of at most 126 characters,
// '*' comment lines skipped. A directory or a device is refused; a pipe is read as a stream, up to
// kMaxConfigStreamBytes.
#pragma once

#include <cstddef>
#include <cstdio>

namespace velto::files {

inline constexpr int kConfigLineChars = 126;  // a longer line is read as several
inline constexpr char kCommentMark = '*';
// The most a configuration file read from a pipe may hold. A parameter file that fills the
// 2048-byte data flash with one-byte parameters in lines of the full 126 characters is about
// 260 KB; four times that leaves room for comments. A longer stream is no configuration file.
inline constexpr size_t kMaxConfigStreamBytes = 1024 * 1024;

class ConfigLines {
 public:
  ConfigLines() = default;
  ~ConfigLines();  // closes the file on every exit
  ConfigLines(const ConfigLines&) = delete;
  ConfigLines& operator=(const ConfigLines&) = delete;

  // Opens `path` in text mode; false when it cannot be opened or is no regular file or pipe.
  bool Open(const char* path);
  // The next line that is not a comment (NUL-terminated, line feed kept), or nullptr at the end
  // or once reading failed.
  const char* Next();
  // True when the lines ended by a read error (or a stream past kMaxConfigStreamBytes) rather
  // than at the end of the file: the file cannot be read, whatever its lines so far said.
  bool Failed() const { return failed_; }
  // The 1-based line of the file the last line returned by Next() came from (a line longer than
  // kConfigLineChars keeps its number in every piece); 0 before the first.
  int line_number() const { return line_number_; }

 private:
  std::FILE* file_ = nullptr;
  bool stream_ = false;
  size_t streamed_ = 0;
  bool failed_ = false;
  int line_number_ = 0;
  bool line_open_ = false;  // the last piece read did not end its line
  char line_[kConfigLineChars + 1] = {};
};

// True when `line` is empty: it begins with a line feed or a carriage return.
inline bool IsEmptyLine(const char* line) { return line[0] == '\n' || line[0] == '\r'; }

}  // namespace velto::files
