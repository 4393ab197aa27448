// PrivateCopy: a memory file on Linux, a private temporary file elsewhere or when none can be made.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/temp_files.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velto::platform {

PrivateCopy::~PrivateCopy() { Release(); }

bool PrivateCopy::Keep(const std::string& stem, std::string_view bytes, std::string* error) {
  Release();
  return KeepInMemory(stem, bytes) || KeepInFile(stem, bytes, error);
}

#ifdef __linux__
bool PrivateCopy::KeepInMemory(const std::string& stem, std::string_view bytes) {
  // Close-on-exec: the copy is this process's, never a child's.
  const int fd = ::memfd_create(stem.c_str(), MFD_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Where /proc is not mounted the name would open nothing: a file on disk serves instead.
  if (::access(path.c_str(), R_OK) != 0) {
    ::close(fd);
    return false;
  }
  memory_fd_ = fd;
  path_ = path;
  return true;
}
#else
bool PrivateCopy::KeepInMemory(const std::string&, std::string_view) { return false; }
#endif

bool PrivateCopy::KeepInFile(const std::string& stem, std::string_view bytes, std::string* error) {
  std::string path;
  if (!MakePrivateFile(stem, path, error)) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    if (error) *error = std::strerror(errno);
    std::remove(path.c_str());
    return false;
  }
  path_ = path;
  return true;
}

void PrivateCopy::Release() {
#ifdef __linux__
  if (memory_fd_ >= 0) {
    ::close(memory_fd_);
    memory_fd_ = -1;
    path_.clear();
  }
#endif
  if (!path_.empty()) std::remove(path_.c_str());
  path_.clear();
}

}  // namespace velto::platform
