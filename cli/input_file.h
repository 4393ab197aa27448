// The input files of the verbs, checked before the board is touched: what the path names, read
// whole within the largest size its format can use, with a message that names the file and says
// why it cannot be read. A pipe is read once, as cat would read it, and handed to the control as a
// private copy, since the control opens its files by name and a pipe can be read only once.
#pragma once

#include <cstddef>
#include <string>

namespace velto::cli {

struct InputFormat {
  size_t max_bytes;  // the largest file of the format
  int result_code;   // the control's result for a file it cannot read
};

// S-record files (program, compare, image, scramble, unscramble), configuration files (--param,
// --copy) and packet scripts (blast).
extern const InputFormat kSrecInput;
extern const InputFormat kConfigInput;
extern const InputFormat kScriptInput;

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();  // removes the private copy of a pipe
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads `path` whole, at most `max_bytes`; false with the reason in error(), the path first
  // ("fw.srec: is a directory, not a file"). "-" reads standard input.
  bool Read(const std::string& path, size_t max_bytes);
  const std::string& bytes() const { return bytes_; }
  // The name the control is to open: the path itself, or for a pipe the copy of what was read.
  const std::string& name() const { return copy_.empty() ? path_ : copy_; }
  const std::string& error() const { return error_; }

 private:
  bool MakeCopy();

  std::string path_;
  std::string copy_;
  std::string bytes_;
  std::string error_;
};

}  // namespace velto::cli
