// The key of a scrambled file: the n key bytes XORed in turn onto the content, and the chained
// form in which a file stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velto::files {

inline constexpr int kMaxScrambleKeyBytes = 255;

class ScrambleKey {
 public:
  // REQUIRES: 1 <= length <= kMaxScrambleKeyBytes. The key starts at position 0, active.
  ScrambleKey(const uint8_t* bytes, int length);

  // XORs `byte` with the key byte at the position and advances it, wrapping from n - 1 to 0.
  // A key that is not active passes the byte through and does not advance.
  uint8_t Apply(uint8_t byte);
  // The same over `count` bytes in place.
  void Apply(uint8_t* data, size_t count);

  int Length() const { return length_; }
  int Position() const { return position_; }
  bool Active() const { return active_; }
  void SetActive(bool active) { active_ = active; }
  uint8_t Byte(int index) const { return bytes_[static_cast<size_t>(index)]; }

 private:
  std::array<uint8_t, kMaxScrambleKeyBytes> bytes_{};
  int length_;
  int position_ = 0;
  bool active_ = true;
};

// Stored byte 0 = key byte 0; stored byte i = key byte i XOR stored byte i - 1.
void ChainKey(const uint8_t* key, int length, uint8_t* stored);
// The inverse: key byte i = stored byte i XOR stored byte i - 1.
void UnchainKey(const uint8_t* stored, int length, uint8_t* key);

}  // namespace velto::files
