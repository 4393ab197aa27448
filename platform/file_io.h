// Files the tools read and write, handled safely: what a path names, bounded whole-file reads, and
// replacing a file atomically without following a link or replacing a device.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
// windows.h names its own ReplaceFile as a macro (ReplaceFileA): taken in first and the macro
// dropped, a later windows.h (its guard already set) cannot rename the calls of ours.
#include <windows.h>
#undef ReplaceFile
#endif

namespace velto::platform {

enum class PathKind { kMissing, kRegular, kDirectory, kDevice, kPipe, kSymlink, kOther };

// The name under which the functions below read standard input. On Windows, which has no such
// file, they take it to mean the process's standard input, a stream (kPipe) read once, or a
// device when it is the console.
inline constexpr const char* kStdinPath = "/dev/stdin";

// What `path` names, following symbolic links (kSymlink only for a dangling one); kMissing when
// nothing is there.
PathKind KindOfPath(const std::string& path);
// What `path` itself is, a symbolic link not followed.
PathKind KindOfLink(const std::string& path);
// What an open stream reads from.
PathKind KindOfOpenFile(std::FILE* file);
// "a directory", "a device", ... for messages such as "fw.srec: is a directory, not a file".
const char* PathKindText(PathKind kind);
// A regular file, or a pipe (a FIFO, /dev/stdin, a process substitution) read as a stream. A
// directory or a device is refused: reading one gives errors or has no end.
bool IsReadableKind(PathKind kind);

// Opens `path` for reading (`mode` as fopen's) when it is a regular file or a pipe; `kind` tells
// which. nullptr when it does not open (errno says why; `kind` is kMissing) or when it names a
// directory or a device (`kind` says which; the stream is closed again).
std::FILE* OpenReadable(const char* path, const char* mode, PathKind& kind);

enum class ReadStatus { kOk, kMissing, kCannotOpen, kNotAFile, kTooLarge, kReadError };

// Reads all of `path` into `out`, at most `max_bytes`: a larger input is refused once the byte
// after the limit arrives (a pipe or an endless device is never read to its end). On failure
// `error` says why, the path first ("state.json: is a directory, not a file").
ReadStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::string& out, std::string* error);

enum class WriteTarget {
  kRegularOnly,   // the path is a regular file or nothing yet (state files, which are read back)
  kStreamAllowed  // also a device or a pipe, written in place (`/dev/null`, `/dev/stdout`)
};

// Opens `path` for appending, creating it (mode 0644 less the umask), for a log or a trace that
// lines are added to while a run goes: never through a symbolic link, never waiting on a FIFO
// that has no reader, and refused when it names a directory, when its folder is missing or when
// its disk is full, so that a run learns before it starts that what it asked to keep would be
// lost. A device or a FIFO with a reader is taken when `target` allows it. The descriptor (close
// on exec, blocking) or -1 with the reason in `error`, the path first.
int OpenForAppend(const std::string& path, WriteTarget target, std::string* error);

// Appends all of `bytes` to `fd` (retrying a write a signal cut short); false with errno set.
bool AppendAll(int fd, std::string_view bytes);

// Whether a replaced file reaches the disk before its rename. A file whose loss to a power cut
// would lose work (a board's state, a chip's read-back, serial numbers, records) does. A file made
// again from an input that stays (the binaries `veltorw image` makes of an S-record file) need
// not: it is still replaced whole, only not flushed, as no other tool of its kind flushes.
enum class Flush { kToDisk, kNot };

// Replaces the file at `path` with `bytes`. A regular file (or a new one) gets a temporary created
// exclusively in the same folder, written, flushed to disk (unless `flush` says otherwise) and
// renamed over it: a failed save leaves `path` as it was and no temporary behind, and a reader
// sees the old file or the new one, never a part. A symbolic link or a directory is refused (a
// rename would replace the link, not what it names); a device or a pipe is written in place when
// `target` allows it and refused otherwise.
bool ReplaceFile(const std::string& path, std::string_view bytes, WriteTarget target, std::string* error,
                 Flush flush = Flush::kToDisk);

}  // namespace velto::platform
