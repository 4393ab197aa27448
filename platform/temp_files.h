// Private temporaries in the system's temporary folder ($TMPDIR or /tmp; on Windows the folder
// GetTempPath names): created exclusively under a fresh name, for the owner only, never one that
// was already there.
#pragma once

#include <string>
#include <string_view>

namespace velto::platform {

// Creates an empty file named `stem` plus a unique suffix; its path in `path`. False with the
// system's reason in `error`.
bool MakePrivateFile(const std::string& stem, std::string& path, std::string* error);
// Creates a folder named `stem` plus a unique suffix, that only its owner can enter.
bool MakePrivateFolder(const std::string& stem, std::string& path, std::string* error);

// A private copy of some bytes under a path that opens it for as long as the object lives, then
// gone. On Linux it is held in memory (a memory file, opened through /proc/self/fd), so keeping a
// copy writes nothing to a disk; elsewhere, or where that fails, it is a private temporary file.
// The path is for this process only.
class PrivateCopy {
 public:
  PrivateCopy() = default;
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  ~PrivateCopy();

  // Keeps `bytes` (replacing what this object kept before); false with the reason in `error`.
  bool Keep(const std::string& stem, std::string_view bytes, std::string* error);
  // Empty until Keep succeeds.
  const std::string& path() const { return path_; }

 private:
  bool KeepInMemory(const std::string& stem, std::string_view bytes);
  bool KeepInFile(const std::string& stem, std::string_view bytes, std::string* error);
  void Release();

  std::string path_;
  int memory_fd_ = -1;  // the memory file, or -1 for a temporary file at path_
};

}  // namespace velto::platform
