// The plain-or-scrambled file reader.
#include "files/srec_file_reader.h"

#include <algorithm>
#include <cstring>

namespace velto::files {
namespace {

// Large enough that a whole header fits the first fill, small enough to stay in cache.
constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

SrecFileReader::SrecFileReader() : buffer_(new uint8_t[kBufferBytes]) {}

SrecFileReader::~SrecFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool SrecFileReader::Open(const char* path, const char* mode) {
  if (file_ != nullptr) return false;
  if (path == nullptr || *path == '\0' || mode == nullptr || *mode == '\0') return false;
  file_ = std::fopen(path, mode);
  if (file_ == nullptr) return false;
  key_.reset();
  scrambled_ = false;
  position_ = filled_ = 0;
  at_end_ = false;
  ReadHeader();
  return true;
}

bool SrecFileReader::Refill() {
  if (file_ == nullptr) return false;
  filled_ = std::fread(buffer_.get(), 1, kBufferBytes, file_);
  position_ = 0;
  if (filled_ == 0) return false;
  if (key_) key_->Apply(buffer_.get(), filled_);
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
    std::memcpy(destination + stored, buffer_.get() + position_, take);
    position_ += take;
    stored += static_cast<int>(take);
  }
  return stored;
}

void SrecFileReader::Rewind() {
  std::fseek(file_, 0, SEEK_SET);
  position_ = filled_ = 0;
  at_end_ = false;
}

void SrecFileReader::ReadHeader() {
  uint8_t header[kScrambleFixedHeaderBytes];
  if (ReadRaw(header, kScrambleFixedHeaderBytes) < kScrambleFixedHeaderBytes ||
      std::memcmp(header, kScrambleMagic, kScrambleMagicBytes) != 0 ||
      header[kScrambleVersionOffset] != kScrambleFormatVersion) {
    Rewind();
    return;
  }
  uint8_t length_byte;
  if (ReadRaw(&length_byte, 1) < 1) return;  // nothing remains to be read
  int length = length_byte ^ header[kScrambleMaskOffset];
  uint8_t key[kMaxScrambleKeyBytes];
  // A key length of 0 stops here too: what follows reads as plain bytes.
  if (length == 0 || ReadRaw(key, length) < length) return;
  UnchainKey(key, length, key);
  key_ = std::make_unique<ScrambleKey>(key, length);
  scrambled_ = true;
  // Content already in the buffer was read raw; from here on every fill is unscrambled as it comes.
  key_->Apply(buffer_.get() + position_, filled_ - position_);
}

int SrecFileReader::ReadByte() {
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
    const uint8_t* from = buffer_.get() + position_;
    size_t available = std::min(filled_ - position_, static_cast<size_t>(max - stored));
    const void* feed = std::memchr(from, '\n', available);
    size_t take = feed ? static_cast<size_t>(static_cast<const uint8_t*>(feed) - from) + 1 : available;
    std::memcpy(buffer + stored, from, take);
    position_ += take;
    stored += static_cast<int>(take);
    if (feed) break;
  }
  return stored;
}

bool SrecFileReader::Close() {
  if (file_ == nullptr) return false;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  position_ = filled_ = 0;
  return closed;
}

}  // namespace velto::files
