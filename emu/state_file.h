// A board's state file held for a session: locked against other processes from open to close,
// loaded at open when it exists, saved whenever the holder says.
#pragma once

#include <cstdint>
#include <string>

#include "emu/board.h"

namespace velto::emu {

// How long an open waits for another process to let go of the same state file.
inline constexpr int kStateLockWaitMs = 10000;

enum class StateOpen {
  kOpened,  // locked; the board holds the file's state, or is fresh when there was no file
  kInUse,   // another process held the file for the whole wait
  kBad      // the file (or its lock file) cannot be used: not a regular file, unreadable, invalid
};

// The lock is an exclusive lock on a lock file beside the state file (PATH.lock), not on the
// state file itself: a save renames a new file over the old one, and a lock on the old inode would
// not guard the new. The lock file is left in place: removing it would let two processes lock two
// different files of one name.
class StateFile {
 public:
  StateFile() = default;
  ~StateFile() { Close(); }
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // Locks `path`, waiting up to `wait_ms` for another holder, then loads it into `board`. On
  // kInUse or kBad nothing is held, the board and the file are unchanged and `error` names the
  // file.
  StateOpen Open(const std::string& path, int wait_ms, Board& board, std::string* error);
  // Replaces the file with the board's state (atomically). REQUIRES: open.
  bool Save(const Board& board, std::string* error) const;
  // Lets go of the lock; the file stays as last saved.
  void Close();
  bool is_open() const { return lock_ != kNoLock; }
  const std::string& path() const { return path_; }

 private:
  static constexpr intptr_t kNoLock = -1;
  std::string path_;
  intptr_t lock_ = kNoLock;  // a descriptor, or a HANDLE on Windows
};

}  // namespace velto::emu
