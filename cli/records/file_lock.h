// The few file and process facts the counter file and the spool need from the system: an
// exclusive lock held on a lock file beside them (never replaced, so every process locks the same
// file while the data file itself is replaced whole), a folder's entries flushed to disk after a
// rename, and whether a process of this host has ended.
#pragma once

#include <cstdint>
#include <string>

namespace velto::cli {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();  // lets go
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates `path` when missing and waits until this process alone holds it. False with the
  // reason ("serials.json.lock: Permission denied").
  bool Lock(const std::string& path, std::string* error);

 private:
  intptr_t handle_ = -1;
};

// Flushes the entries of the folder that holds `path` (a rename into it, a file created in it)
// to disk; a system that cannot (Windows, whose rename writes through) is left alone.
void SyncFolderOf(const std::string& path);

// True when no process `pid` runs on this host any more. A process that cannot be looked at
// (another user's) counts as running.
bool ProcessEnded(int64_t pid);

// This process's id.
int64_t ProcessId();

}  // namespace velto::cli
