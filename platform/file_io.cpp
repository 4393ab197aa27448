// Safe file handling for the tools: kinds of paths, bounded reads, atomic replacement.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// windows.h names its own ReplaceFile as a macro (ReplaceFileA), which would rename ours here and
// nowhere else, leaving callers without the symbol they link against.
#undef ReplaceFile
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace velto::platform {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kTemporaryTries = 16;  // names taken by others before we give up
#ifndef _WIN32
constexpr mode_t kAppendMode = 0644;  // a log or a trace: readable by all, as a new file usually is
#endif
// The longest file name (one path component) the common file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
#ifdef _WIN32
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif

#ifdef _WIN32
using StatBuffer = struct _stat64;
int StatPath(const std::string& path, StatBuffer& st) { return ::_stat64(path.c_str(), &st); }
// Same call as StatPath, so on Windows a link is reported as what it points to.
int LstatPath(const std::string& path, StatBuffer& st) { return ::_stat64(path.c_str(), &st); }
int StatFd(int fd, StatBuffer& st) { return ::_fstat64(fd, &st); }
#else
using StatBuffer = struct stat;
int StatPath(const std::string& path, StatBuffer& st) { return ::stat(path.c_str(), &st); }
int LstatPath(const std::string& path, StatBuffer& st) { return ::lstat(path.c_str(), &st); }
int StatFd(int fd, StatBuffer& st) { return ::fstat(fd, &st); }
#endif

// Only the file-type bits count; the permission bits are masked off first.
PathKind KindOfMode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return PathKind::kRegular;
    case S_IFDIR: return PathKind::kDirectory;
    case S_IFCHR: return PathKind::kDevice;
#ifndef _WIN32
    case S_IFBLK: return PathKind::kDevice;
    case S_IFIFO: return PathKind::kPipe;
    case S_IFSOCK: return PathKind::kPipe;
    case S_IFLNK: return PathKind::kSymlink;
#else
    case _S_IFIFO: return PathKind::kPipe;
#endif
    default: return PathKind::kOther;
  }
}

// Returns false in every case, so callers can report and fail in one statement. A null error drops
// the message.
bool Fail(std::string* error, const std::string& path, const std::string& what) {
  if (error) *error = path + ": " + what;
  return false;
}

// Must be called before another library call can overwrite errno.
std::string Reason() { return std::strerror(errno); }

std::string NotAFile(PathKind kind) { return std::string("is ") + PathKindText(kind) + ", not a file"; }

// Writes every byte to `fd`; false with errno set when the system refuses one.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    int n = ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
#endif
    // Interrupted by a signal before anything was written: try the same bytes again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    // A write may take only part: if 4096 of 10000 bytes went out, the next round offers the other
    // 5904.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Whether the file system of `fd` has a block left for this process (root may use the blocks kept
// back for it); true where that cannot be told.
bool HasRoomToWrite(int fd) {
#ifdef _WIN32
  (void)fd;
  return true;
#else
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;
  return (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) > 0;
#endif
}

bool FlushToDisk(int fd) {
#ifdef _WIN32
  return ::_commit(fd) == 0;
#else
  return ::fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a file system that cannot sync
#endif
}

int CloseFd(int fd) {
#ifdef _WIN32
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

// The temporary's name beside `path`: NAME.<n>.tmp, NAME cut short where the whole would pass the
// longest file name a folder holds (an output named with 250 characters still gets one).
std::string TemporaryName(const std::string& path, uint32_t n) {
  const std::string suffix = "." + std::to_string(n) + ".tmp";
  const size_t slash = path.find_last_of(kPathSeparators);
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t name_room = kMaxFileNameBytes - suffix.size();
  const size_t name_length = std::min(path.size() - name_start, name_room);
  return path.substr(0, name_start + name_length) + suffix;
}

// Creates a new file beside `path` that nobody else can have made or linked: an exclusive create
// of a name not used before, never through a symbolic link.
int CreateTemporary(const std::string& path, std::string& temporary) {
  std::random_device random;
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    temporary = TemporaryName(path, random() % 1000000000u);
#ifdef _WIN32
    int fd = ::_open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Opens without a create or truncate flag, so a path that has vanished since it was classified is
// an error and not a new file. Bytes written before a failure cannot be taken back.
bool WriteInPlace(const std::string& path, std::string_view bytes, std::string* error) {
#ifdef _WIN32
  int fd = ::_open(path.c_str(), _O_WRONLY | _O_BINARY);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
#endif
  if (fd < 0) return Fail(error, path, "cannot open: " + Reason());
  bool ok = WriteAll(fd, bytes);
  // Saved before the close, which may change errno.
  std::string reason = ok ? "" : Reason();
  // A close can report a write error late; it counts only if no earlier reason exists.
  if (CloseFd(fd) != 0 && ok) {
    ok = false;
    reason = Reason();
  }
  return ok || Fail(error, path, "cannot write: " + reason);
}

// A replaced file keeps its permissions: a file made private stays private.
void KeepMode(int fd, const std::string& path) {
#ifndef _WIN32
  StatBuffer st{};
  // With no file at the path there is no mode to copy, and the temporary keeps the one it was
  // created with.
  if (StatPath(path, st) == 0) [[maybe_unused]] int ignored = ::fchmod(fd, st.st_mode & 07777);
#else
  (void)fd;
  (void)path;
#endif
}

bool WriteThroughTemporary(const std::string& path, std::string_view bytes, Flush flush, std::string* error) {
  std::string temporary;
  int fd = CreateTemporary(path, temporary);
  if (fd < 0) return Fail(error, path, "cannot create a temporary file beside it: " + Reason());
  KeepMode(fd, path);
  bool ok = WriteAll(fd, bytes) && (flush == Flush::kNot || FlushToDisk(fd));
  std::string reason = ok ? "" : Reason();
  if (CloseFd(fd) != 0 && ok) {
    ok = false;
    reason = Reason();
  }
  if (ok && !RenameOver(temporary, path)) {
    ok = false;
    reason = "cannot replace it: " + Reason();
  } else if (!ok) {
    reason = "cannot write: " + reason;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    return Fail(error, path, reason);
  }
  return true;
}

#ifdef _WIN32
bool IsStdin(const char* path) { return std::strcmp(path, kStdinPath) == 0; }

// Standard input has no name to open again: a redirected file is a stream too, read once.
PathKind KindOfStdin() {
  StatBuffer st{};
  if (StatFd(0, st) != 0) return PathKind::kOther;
  const PathKind kind = KindOfMode(st.st_mode);
  // Reported as a pipe because it can be read only once; IsReadableKind accepts both kinds.
  return kind == PathKind::kRegular ? PathKind::kPipe : kind;
}

// A stream of its own over standard input, so that closing it leaves stdin open.
std::FILE* OpenStdin(const char* mode) {
  const int fd = ::_dup(0);
  if (fd < 0) return nullptr;
  ::_setmode(fd, std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT);
  std::FILE* file = ::_fdopen(fd, mode);
  // On success the stream owns the duplicate descriptor; on failure it must be closed here.
  if (file == nullptr) ::_close(fd);
  return file;
}
#endif

}  // namespace

PathKind KindOfPath(const std::string& path) {
#ifdef _WIN32
  if (IsStdin(path.c_str())) return KindOfStdin();
#endif
  StatBuffer st{};
  if (StatPath(path, st) == 0) return KindOfMode(st.st_mode);
  // Only ENOENT may mean missing. A path that cannot be examined, for example for lack of
  // permission, is kOther.
  if (errno != ENOENT) return PathKind::kOther;
  // A link to nothing, or what another process made since the stat (a log being created): its own
  // kind either way, never a link it is not.
  if (LstatPath(path, st) == 0) return KindOfMode(st.st_mode);
  return PathKind::kMissing;
}

// Does not follow a final symbolic link, unlike KindOfPath, so on POSIX a link shows up as
// kSymlink.
PathKind KindOfLink(const std::string& path) {
  StatBuffer st{};
  if (LstatPath(path, st) == 0) return KindOfMode(st.st_mode);
  return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
}

namespace {

// The status of the file an open stream reads; false where there is none to be had.
bool StatOpenFile(std::FILE* file, StatBuffer& st) {
  if (file == nullptr) return false;
#ifdef _WIN32
  const int fd = ::_fileno(file);
#else
  const int fd = ::fileno(file);
#endif
  return StatFd(fd, st) == 0;
}

// The size of an open regular file; 0 for anything else (a pipe's length is not known).
size_t RegularFileSize(std::FILE* file) {
  StatBuffer st{};
  if (!StatOpenFile(file, st) || KindOfMode(st.st_mode) != PathKind::kRegular || st.st_size <= 0) return 0;
  return static_cast<size_t>(st.st_size);
}

}  // namespace

PathKind KindOfOpenFile(std::FILE* file) {
  StatBuffer st{};
  if (!StatOpenFile(file, st)) return PathKind::kOther;
  return KindOfMode(st.st_mode);
}

const char* PathKindText(PathKind kind) {
  switch (kind) {
    case PathKind::kMissing: return "missing";
    case PathKind::kRegular: return "a file";
    case PathKind::kDirectory: return "a directory";
    case PathKind::kDevice: return "a device";
    case PathKind::kPipe: return "a pipe";
    case PathKind::kSymlink: return "a symbolic link";
    case PathKind::kOther: return "not a file";
  }
  return "not a file";
}

bool IsReadableKind(PathKind kind) { return kind == PathKind::kRegular || kind == PathKind::kPipe; }

std::FILE* OpenReadable(const char* path, const char* mode, PathKind& kind) {
  // Lets the caller tell two null results apart: kMissing means the open failed, another kind
  // means it opened but was refused.
  kind = PathKind::kMissing;
#ifdef _WIN32
  std::FILE* file = IsStdin(path) ? OpenStdin(mode) : std::fopen(path, mode);
#else
  std::FILE* file = std::fopen(path, mode);
#endif
  if (file == nullptr) return nullptr;
  // Asks the open stream and not the path, so the answer fits what will be read even if the path
  // changes meanwhile. On Linux a directory opens for reading and is turned away here.
  kind = KindOfOpenFile(file);
  if (IsReadableKind(kind)) return file;
  std::fclose(file);
  return nullptr;
}

ReadStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::string& out, std::string* error) {
  out.clear();
  PathKind kind = PathKind::kMissing;
  std::FILE* file = OpenReadable(path.c_str(), "rb", kind);
  if (file == nullptr && kind != PathKind::kMissing) {
    Fail(error, path, NotAFile(kind));
    return ReadStatus::kNotAFile;
  }
  if (file == nullptr) {
    const bool missing = errno == ENOENT;
    Fail(error, path, missing ? "no such file" : "cannot open: " + Reason());
    return missing ? ReadStatus::kMissing : ReadStatus::kCannotOpen;
  }
  ReadStatus status = ReadStatus::kOk;
  // Room for the whole of a regular file at once, and one byte more for the read that finds its
  // end: growing by doubling would copy what was read and, for a moment, hold it twice. The reads
  // go straight into that room.
  out.reserve(std::min(RegularFileSize(file), max_bytes) + 1);
  for (;;) {
    const size_t had = out.size();
    const size_t room = out.capacity() - had;
    const size_t want = room > 0 ? std::min(room, kReadChunk) : kReadChunk;
    out.resize(had + want);
    const size_t got = std::fread(out.data() + had, 1, want, file);
    out.resize(had + got);
    if (got == 0) break;
    if (out.size() > max_bytes) {
      Fail(error, path, "larger than the " + std::to_string(max_bytes) + " bytes such a file can hold");
      status = ReadStatus::kTooLarge;
      break;
    }
  }
  if (status == ReadStatus::kOk && std::ferror(file)) {
    Fail(error, path, "cannot read: " + Reason());
    status = ReadStatus::kReadError;
  }
  std::fclose(file);
  if (status != ReadStatus::kOk) out.clear();
  return status;
}

int OpenForAppend(const std::string& path, WriteTarget target, std::string* error) {
  if (path.empty()) return Fail(error, path, "no file name"), -1;
#ifdef _WIN32
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
#else
  // Opened first and judged by what was opened: a look at the path before opening races with
  // another process creating the file at that moment. Without blocking, so that a FIFO with no
  // reader is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kAppendMode);
#endif
  if (fd < 0) {
    const int why = errno;
    std::string text = "cannot open: " + Reason();
    if (why == ENOENT) text = "no such folder";
    if (why == EISDIR) text = NotAFile(PathKind::kDirectory);
#ifndef _WIN32
    if (why == ELOOP) text = "is a symbolic link; name the file it points to";
    if (why == ENXIO) text = "is a pipe with no reader";
#endif
    return Fail(error, path, text), -1;
  }
  StatBuffer st{};
  const PathKind kind = StatFd(fd, st) == 0 ? KindOfMode(st.st_mode) : PathKind::kOther;
  const bool stream = kind == PathKind::kDevice || kind == PathKind::kPipe;
  std::string refusal;
  if (kind != PathKind::kRegular && !(stream && target == WriteTarget::kStreamAllowed)) {
    refusal = NotAFile(kind);
  } else if (kind == PathKind::kRegular && !HasRoomToWrite(fd)) {
    refusal = std::strerror(ENOSPC);
  }
  if (!refusal.empty()) {
    CloseFd(fd);
    return Fail(error, path, refusal), -1;
  }
#ifndef _WIN32
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
  return fd;
}

bool AppendAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes); }

bool ReplaceFile(const std::string& path, std::string_view bytes, WriteTarget target, std::string* error, Flush flush) {
  if (path.empty()) return Fail(error, path, "no file name");
  const PathKind kind = KindOfLink(path);
  switch (kind) {
    case PathKind::kMissing:
    case PathKind::kRegular:
      return WriteThroughTemporary(path, bytes, flush, error);
    case PathKind::kDevice:
    case PathKind::kPipe:
      if (target == WriteTarget::kStreamAllowed) return WriteInPlace(path, bytes, error);
      return Fail(error, path, NotAFile(kind));
    case PathKind::kSymlink:
      return Fail(error, path, "is a symbolic link; name the file it points to");
    case PathKind::kDirectory:
    case PathKind::kOther:
      break;
  }
  return Fail(error, path, NotAFile(kind));
}

}  // namespace velto::platform
