// Test helpers for the file formats: a unique temporary directory, whole-file reads and writes,
// hand-made S-record lines with correct checksums, and srec_cat runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velto::files::testing {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes `content` to `name` in the directory and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;
  std::string Write(const std::string& name, const Bytes& content) const;

 private:
  std::string dir_;
};

Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// "S<type><count><address><data><checksum>\n" with the count and checksum computed.
std::string Record(char type, uint32_t address, const Bytes& data);
// The same with the checksum byte changed by `checksum_delta` and the count given outright.
std::string RawRecord(char type, int count, uint32_t address, const Bytes& data, int checksum_delta = 0);

// Bytes 0, 1, 2, ... of `length` (seeded variety, so no two fixtures look alike).
Bytes Pattern(size_t length, uint32_t seed);

// A device that refuses every write for lack of space, as /dev/full does. As root, a private node
// of it in `folder` (when the file system allows device nodes), so that an output that wrongly
// replaces the device replaces that node and not the system's; otherwise /dev/full itself.
std::string FullDevice(const std::string& folder);

// Runs srec_cat with `arguments` (after the program name); fails the test when it is missing
// from PATH or exits non-zero.
void RunSrecCat(const std::string& arguments);

}  // namespace velto::files::testing
