// "-" for standard input or output wherever a verb takes a file name, as cat and srec_cat read it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velto::cli {

inline constexpr std::string_view kStdStream = "-";

inline bool IsStdStream(std::string_view path) { return path == kStdStream; }

// True when one of `outputs` is "-"; throws UsageError when more than one is (their bytes would
// run together on stdout).
bool OneOutputIsStdout(std::initializer_list<std::string> outputs);

// The name to open for reading: /dev/stdin for "-" (a pipe is then read once into a private copy,
// as any pipe is), the path itself otherwise.
std::string InputPath(const std::string& path);
// How a file is named in messages: "standard input" or "standard output" for "-".
std::string ShownInput(const std::string& path);
std::string ShownOutput(const std::string& path);

// Gives a closed standard descriptor (0, 1 or 2) a stand-in that fails every write (/dev/null
// read-only), so that the next file the command opens cannot take its number: a closed stdout
// would otherwise receive the S-records meant for it in the board's lock file. Main calls it first.
void KeepStandardDescriptors();

// Writes all of `bytes` to standard output and flushes it; false with the system's reason in
// `error` when it cannot (a closed pipe, a full disk).
bool WriteStdout(std::string_view bytes, std::string* error);

// An output the library writes by name (it replaces files atomically, and so refuses
// /dev/stdout): for "-" the library writes a private temporary, handed on to standard output by
// Deliver and removed with this object; any other path is written where it stands.
class OutputThroughFile {
 public:
  explicit OutputThroughFile(const std::string& path);
  ~OutputThroughFile();
  OutputThroughFile(const OutputThroughFile&) = delete;
  OutputThroughFile& operator=(const OutputThroughFile&) = delete;

  // The name for the library to write; "" when no temporary could be made (error() says why).
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  // Copies the temporary to standard output; true at once for a named path.
  bool Deliver();

 private:
  std::string folder_;
  std::string name_;
  std::string error_;
};

}  // namespace velto::cli
