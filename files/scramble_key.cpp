// Scramble key application and key chaining.
#include "files/scramble_key.h"

#include <algorithm>

namespace velto::files {

ScrambleKey::ScrambleKey(const uint8_t* bytes, int length)
    : length_(std::clamp(length, 1, kMaxScrambleKeyBytes)) {
  std::copy(bytes, bytes + length_, bytes_.begin());
}

uint8_t ScrambleKey::Apply(uint8_t byte) {
  if (!active_) return byte;
  uint8_t out = byte ^ bytes_[static_cast<size_t>(position_)];
  if (++position_ == length_) position_ = 0;
  return out;
}

void ScrambleKey::Apply(uint8_t* data, size_t count) {
  if (!active_) return;
  size_t position = static_cast<size_t>(position_);
  const size_t length = static_cast<size_t>(length_);
  // Runs up to the key's end without a wrap test in the loop, so the compiler can vectorise it.
  while (count > 0) {
    size_t run = std::min(count, length - position);
    const uint8_t* key = bytes_.data() + position;
    for (size_t i = 0; i < run; ++i) data[i] ^= key[i];
    data += run;
    count -= run;
    position += run;
    if (position == length) position = 0;
  }
  position_ = static_cast<int>(position);
}

void ChainKey(const uint8_t* key, int length, uint8_t* stored) {
  if (length <= 0) return;
  stored[0] = key[0];
  for (int i = 1; i < length; ++i) stored[i] = key[i] ^ stored[i - 1];
}

void UnchainKey(const uint8_t* stored, int length, uint8_t* key) {
  // Downwards, so that key and stored may be the same buffer.
  for (int i = length - 1; i >= 1; --i) key[i] = stored[i] ^ stored[i - 1];
  if (length > 0) key[0] = stored[0];
}

}  // namespace velto::files
