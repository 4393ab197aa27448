// Reads an S-record file that may be stored plain or scrambled (the "QZENCR" header and its key),
// so that the loader sees the same text either way. The file is buffered in the reader; bytes and
// lines come out of that buffer, unscrambled as they are read in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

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

class SrecFileReader {
 public:
  SrecFileReader();
  // Frees the key and closes a file still open, so that no exit path leaks the handle.
  ~SrecFileReader();
  SrecFileReader(const SrecFileReader&) = delete;
  SrecFileReader& operator=(const SrecFileReader&) = delete;

  // False when a file is already open, the path or the mode is missing or empty, or fopen fails.
  // Otherwise reads the header and returns true whatever it held: a damaged header makes the file
  // read as plain, or leaves nothing to read.
  bool Open(const char* path, const char* mode);
  // The next content byte (0..255), or -1 at the end of the file.
  int ReadByte();
  // Stores bytes until a line feed has been stored, `max` bytes are stored or the file ends;
  // returns the count stored. Not terminated.
  int ReadLine(uint8_t* buffer, int max);
  // True once a read has run into the end of the file.
  bool AtEnd() const { return at_end_; }
  // True when fclose succeeded.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  bool Scrambled() const { return scrambled_; }
  const ScrambleKey* Key() const { return key_.get(); }

 private:
  bool Refill();  // false when the file has no more bytes
  int ReadRaw(uint8_t* destination, int count);
  void ReadHeader();
  void Rewind();

  std::FILE* file_ = nullptr;
  std::unique_ptr<ScrambleKey> key_;
  bool scrambled_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t position_ = 0;  // next unread byte in buffer_
  size_t filled_ = 0;    // bytes in buffer_ (unscrambled once the key is known)
  bool at_end_ = false;
};

}  // namespace velto::files
