// Reads an S-record file that may be stored plain or scrambled (the "QZENCR" header and its key),
// so that the loader sees the same text either way. The file is buffered in the reader; bytes and
// lines come out of that buffer, unscrambled as they are read in. A pipe cannot be rewound, so it
// is read whole into the buffer first (bounded); a directory or a device is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/scramble_key.h"

namespace velto::files {

// Scrambled file header.
inline constexpr char kScrambleMagic[] = "QZENCR";
inline constexpr int kScrambleMagicBytes = 6;
inline constexpr uint8_t kScrambleFormatVersion = 1;
inline constexpr int kScrambleVersionOffset = 6;
inline constexpr int kScrambleMaskOffset = 7;
inline constexpr int kScrambleFixedHeaderBytes = 13;  // magic, version, mask, 5 bytes not examined
// Then the key length XOR mask (offset 13), the chained key, the content.

// The largest S-record file read from a stream or into memory. The worst file that still fits the
// image puts every byte of the 0x18000-byte instruction buffer and the 2048-byte data flash in a
// record of its own: an S3 record of one data byte is 18 characters with CR LF, about 1.8 MB in
// all. Twice that, rounded up, leaves room for records the loader skips and for the scrambled
// header; a larger input is no firmware for this chip (an endless pipe, a device, a wrong file).
inline constexpr size_t kSrecRecordCharsPerByte = 18;
inline constexpr size_t kMaxSrecFileBytes = 4 * 1024 * 1024;
static_assert(kMaxSrecFileBytes >= 2 * (0x18000 + 0x800) * kSrecRecordCharsPerByte);

// Why a reader could not be opened or stopped reading.
enum class ReaderFault {
  kNone,
  kCannotOpen,  // the path is missing or empty, or fopen failed
  kNotAFile,    // a directory, a device or another kind that is no file
  kTooLarge,    // a stream longer than kMaxSrecFileBytes
  kReadError,   // the system reported an error while reading
};

class SrecFileReader {
 public:
  SrecFileReader();
  // Frees the key and closes a file still open, so that no exit path leaks the handle.
  ~SrecFileReader();
  SrecFileReader(const SrecFileReader&) = delete;
  SrecFileReader& operator=(const SrecFileReader&) = delete;

  // False when a file is already open, the path or the mode is missing or empty, fopen fails, the
  // path is no regular file or pipe, or a pipe cannot be read whole (Fault() says which).
  // Otherwise reads the header and returns true whatever it held: a damaged header makes the file
  // read as plain, or leaves nothing to read.
  bool Open(const char* path, const char* mode);
  // The same over bytes already in memory.
  bool OpenBytes(std::vector<uint8_t> bytes);
  // The next content byte (0..255), or -1 at the end of the file.
  int ReadByte();
  // Stores bytes until a line feed has been stored, `max` bytes are stored or the file ends;
  // returns the count stored. Not terminated.
  int ReadLine(uint8_t* buffer, int max);
  // True once a read has run into the end of the file (or into a read error).
  bool AtEnd() const { return at_end_; }
  // True once a read failed: what came before it was delivered, the rest of the file was not.
  bool Failed() const { return fault_ == ReaderFault::kReadError; }
  ReaderFault Fault() const { return fault_; }
  // True when fclose succeeded (or the bytes were in memory).
  bool Close();

  bool IsOpen() const { return file_ != nullptr || in_memory_; }
  bool Scrambled() const { return scrambled_; }
  const ScrambleKey* Key() const { return key_.get(); }

 private:
  bool Refill();  // false when the file has no more bytes
  bool ReadStream();
  void Start();
  int ReadRaw(uint8_t* destination, int count);
  void ReadHeader();
  void Rewind();

  std::FILE* file_ = nullptr;
  bool in_memory_ = false;  // the whole content is in buffer_; nothing more to read
  std::unique_ptr<ScrambleKey> key_;
  bool scrambled_ = false;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;  // next unread byte in buffer_
  size_t filled_ = 0;    // bytes in buffer_ (unscrambled once the key is known)
  bool at_end_ = false;
  ReaderFault fault_ = ReaderFault::kNone;
};

}  // namespace velto::files
