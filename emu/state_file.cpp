// The state file of a session: the lock file beside it, the load at open, the saves.
#include "emu/state_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "emu/board_state.h"

namespace velto::emu {
namespace {

constexpr int kLockLookMs = 10;  // how often a waiting open tries the lock again
constexpr char kLockSuffix[] = ".lock";

enum class TryLock { kTaken, kHeld, kFailed };

#ifdef _WIN32
intptr_t OpenLockFile(const std::string& path, std::string& reason) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason = "error " + std::to_string(::GetLastError());
    return -1;
  }
  return reinterpret_cast<intptr_t>(h);
}

TryLock Lock(intptr_t lock) {
  OVERLAPPED at{};
  if (::LockFileEx(reinterpret_cast<HANDLE>(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return TryLock::kTaken;
  }
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? TryLock::kHeld : TryLock::kFailed;
}

void CloseLock(intptr_t lock) { ::CloseHandle(reinterpret_cast<HANDLE>(lock)); }  // releases the lock
#else
intptr_t OpenLockFile(const std::string& path, std::string& reason) {
  // Never through a symbolic link: the lock file is created with the user's rights.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

TryLock Lock(intptr_t lock) {
  if (::flock(static_cast<int>(lock), LOCK_EX | LOCK_NB) == 0) return TryLock::kTaken;
  return errno == EWOULDBLOCK || errno == EINTR ? TryLock::kHeld : TryLock::kFailed;
}

void CloseLock(intptr_t lock) { ::close(static_cast<int>(lock)); }  // releases the lock
#endif

}  // namespace

StateOpen StateFile::Open(const std::string& path, int wait_ms, Board& board, std::string* error) {
  Close();
  // Looked at before the lock file is made beside it: no lock file appears next to a device.
  if (!IsStatePath(path, error)) return StateOpen::kBad;
  const std::string lock_path = path + kLockSuffix;
  std::string reason;
  const intptr_t lock = OpenLockFile(lock_path, reason);
  if (lock < 0) {
    if (error) *error = lock_path + ": cannot open the state file's lock: " + reason;
    return StateOpen::kBad;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const TryLock got = Lock(lock);
    if (got == TryLock::kTaken) break;
    if (got == TryLock::kFailed || std::chrono::steady_clock::now() >= deadline) {
      if (error) {
        *error = got == TryLock::kFailed ? lock_path + ": cannot lock: " + std::strerror(errno)
                                         : path + ": board in use (another process holds its state file)";
      }
      CloseLock(lock);
      return got == TryLock::kFailed ? StateOpen::kBad : StateOpen::kInUse;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockLookMs));
  }
  if (LoadBoardState(board, path, error) == LoadStatus::kBad) {
    CloseLock(lock);
    return StateOpen::kBad;
  }
  path_ = path;
  lock_ = lock;
  return StateOpen::kOpened;
}

bool StateFile::Save(const Board& board, std::string* error) const {
  if (!is_open()) {
    if (error) *error = "no state file is open";
    return false;
  }
  return SaveBoardState(board, path_, error);
}

void StateFile::Close() {
  if (!is_open()) return;
  CloseLock(lock_);
  lock_ = kNoLock;
  path_.clear();
}

}  // namespace velto::emu
