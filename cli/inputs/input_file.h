// The input files of the verbs, checked before the board is touched: what the path names, read
// whole within the largest size its format can use, with a message that names the file and says
// why it cannot be read. Each input is read once, into a private snapshot that everything after
// opens (the checks, the control, the summary, the digest): what is checked, hashed and programmed
// are the same bytes, even if the file changes or is a pipe, which can be read only once, or has a
// name the control's 8-bit text cannot carry.
#pragma once

#include <cstddef>
#include <string>

#include "platform/temp_files.h"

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
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads `path` whole, at most `max_bytes`; false with the reason in error(), the path first
  // ("fw.srec: is a directory, not a file"). "-" reads standard input.
  bool Read(const std::string& path, size_t max_bytes);
  const std::string& bytes() const { return bytes_; }
  // Frees the bytes read, for a caller that opens only the snapshot from here on (bytes() is
  // then empty): a large file is not held twice while the control loads it.
  void DropBytes() { std::string().swap(bytes_); }
  // The name the control is to open: the snapshot of what was read.
  const std::string& name() const { return copy_.path(); }
  const std::string& error() const { return error_; }

 private:
  bool MakeCopy();

  std::string path_;
  platform::PrivateCopy copy_;  // gone with this object
  std::string bytes_;
  std::string error_;
};

}  // namespace velto::cli
