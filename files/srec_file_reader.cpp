// The plain-or-scrambled file reader.
#include "files/srec_file_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace velto::files {
namespace {

// Large enough that a whole header fits the first fill, small enough to stay in cache.
constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

SrecFileReader::SrecFileReader() = default;

SrecFileReader::~SrecFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

// Shared end of both opens, which must have set `buffer_` and `filled_` by now. The old key has to
// go before ReadHeader runs, or Refill would XOR it onto the header.
void SrecFileReader::Start() {
  key_.reset();
  scrambled_ = false;
  position_ = 0;
  at_end_ = false;
  ReadHeader();
}

bool SrecFileReader::Open(const char* path, const char* mode) {
  if (IsOpen()) return false;
  // Set ahead so that the early returns below report it.
  fault_ = ReaderFault::kCannotOpen;
  if (path == nullptr || *path == '\0' || mode == nullptr || *mode == '\0') return false;
  platform::PathKind kind;
  file_ = platform::OpenReadable(path, mode, kind);
  if (file_ == nullptr) {
    if (kind != platform::PathKind::kMissing) fault_ = ReaderFault::kNotAFile;
    return false;
  }
  fault_ = ReaderFault::kNone;
  if (kind == platform::PathKind::kPipe) {
    // A stream cannot be read twice (the header check rewinds): take it whole, bounded.
    ReadStream();
    std::fclose(file_);
    file_ = nullptr;
    // With `file_` gone, this flag alone keeps IsOpen() true; after a fault neither is set.
    in_memory_ = fault_ == ReaderFault::kNone;
  }
  if (fault_ != ReaderFault::kNone) {
    Close();
    return false;
  }
  // Refill reads up to kBufferBytes straight into this storage, so it needs the full size.
  if (!in_memory_) buffer_.resize(kBufferBytes);
  filled_ = in_memory_ ? buffer_.size() : 0;
  Start();
  return true;
}

bool SrecFileReader::OpenBytes(std::vector<uint8_t> bytes) {
  if (IsOpen()) return false;
  fault_ = ReaderFault::kNone;
  buffer_ = std::move(bytes);
  filled_ = buffer_.size();
  in_memory_ = true;
  Start();
  return true;
}

bool SrecFileReader::ReadStream() {
  buffer_.clear();
  uint8_t chunk[kBufferBytes];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) {
    // Tested before the append, so the buffer never holds more than the limit: exactly 4 MiB
    // passes, one byte more is kTooLarge.
    if (buffer_.size() + got > kMaxSrecFileBytes) {
      fault_ = ReaderFault::kTooLarge;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + got);
  }
  if (std::ferror(file_)) fault_ = ReaderFault::kReadError;
  return fault_ == ReaderFault::kNone;
}

// Overwrites the buffer from its start, so callers come here only once `position_` has reached
// `filled_`. A recorded fault stops further reading.
bool SrecFileReader::Refill() {
  if (file_ == nullptr || fault_ != ReaderFault::kNone) return false;
  const size_t got = std::fread(buffer_.data(), 1, kBufferBytes, file_);
  if (got == 0) {
    // The bytes of the last fill stay, so a header check can still rewind over them.
    if (std::ferror(file_)) fault_ = ReaderFault::kReadError;
    return false;
  }
  filled_ = got;
  position_ = 0;
  // The key position carries over between fills. With a 32-byte key the content starts at 46, so a
  // full first fill holds 65490 content bytes and the next one begins at key byte 65490 % 32 = 18.
  if (key_) key_->Apply(buffer_.data(), filled_);
  return true;
}

int SrecFileReader::ReadRaw(uint8_t* destination, int count) {
  int stored = 0;
  while (stored < count) {
    if (position_ == filled_ && !Refill()) {
      at_end_ = true;
      break;
    }
    size_t take = std::min(filled_ - position_, static_cast<size_t>(count - stored));
    std::memcpy(destination + stored, buffer_.data() + position_, take);
    position_ += take;
    stored += static_cast<int>(take);
  }
  return stored;
}

// Lets a plain file be read from its first byte after the header check. A file under 13 bytes has
// already set `at_end_`; left set, it would keep LoadRecords from reading a line.
void SrecFileReader::Rewind() {
  at_end_ = false;
  if (in_memory_) {
    position_ = 0;
    return;
  }
  std::fseek(file_, 0, SEEK_SET);
  position_ = filled_ = 0;
}

void SrecFileReader::ReadHeader() {
  uint8_t header[kScrambleFixedHeaderBytes];
  if (ReadRaw(header, kScrambleFixedHeaderBytes) < kScrambleFixedHeaderBytes ||
      std::memcmp(header, kScrambleMagic, kScrambleMagicBytes) != 0 ||
      header[kScrambleVersionOffset] != kScrambleFormatVersion) {
    if (!Failed()) Rewind();
    return;
  }
  uint8_t length_byte;
  if (ReadRaw(&length_byte, 1) < 1) return;  // nothing remains to be read
  // Stored 0x7A with mask 0x5A gives 0x20, a 32-byte key.
  int length = length_byte ^ header[kScrambleMaskOffset];
  uint8_t key[kMaxScrambleKeyBytes];
  // A key length of 0 stops here too: what follows reads as plain bytes.
  if (length == 0 || ReadRaw(key, length) < length) return;
  // Source and destination are the same array, so UnchainKey must not lose a stored byte before
  // the next key byte is derived from it: stored 11 33 (hex) becomes key 11 22.
  UnchainKey(key, length, key);
  key_ = std::make_unique<ScrambleKey>(key, length);
  scrambled_ = true;
  // Content already in the buffer was read raw; from here on every fill is unscrambled as it comes.
  key_->Apply(buffer_.data() + position_, filled_ - position_);
}

int SrecFileReader::ReadByte() {
  // The end shows only when a read finds nothing left; delivering the last byte does not set
  // `at_end_`.
  if (position_ == filled_ && !Refill()) {
    at_end_ = true;
    return -1;
  }
  return buffer_[position_++];
}

int SrecFileReader::ReadLine(uint8_t* buffer, int max) {
  int stored = 0;
  while (stored < max) {
    if (position_ == filled_ && !Refill()) {
      at_end_ = true;
      break;
    }
    const uint8_t* from = buffer_.data() + position_;
    size_t available = std::min(filled_ - position_, static_cast<size_t>(max - stored));
    const void* feed = std::memchr(from, '\n', available);
    // The line feed is taken too: in "S9\r\n" it sits at index 3, so 4 bytes are copied. Without
    // one, the loop goes on into the next fill.
    size_t take = feed ? static_cast<size_t>(static_cast<const uint8_t*>(feed) - from) + 1 : available;
    std::memcpy(buffer + stored, from, take);
    position_ += take;
    stored += static_cast<int>(take);
    if (feed) break;
  }
  return stored;
}

bool SrecFileReader::Close() {
  if (!IsOpen()) return false;
  bool closed = file_ == nullptr || std::fclose(file_) == 0;
  // Dropped even when fclose failed, since the stream may not be closed twice. Fault and
  // Scrambled() keep their values until the next open.
  file_ = nullptr;
  in_memory_ = false;
  position_ = filled_ = 0;
  return closed;
}

}  // namespace velto::files
