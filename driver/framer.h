// Reassembly of answer packets on the receive side: the bytes of a frame (from its start byte to
// the end its length byte announces) are released together; bytes outside a frame as they come.
// A frame whose rest does not arrive within kFrameHoldMs is released as far as it got, so the
// control's short-read handling still sees it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace velto::driver {

inline constexpr uint32_t kFrameHoldMs = 20;

class Framer {
 public:
  void Push(const uint8_t* bytes, int count, uint32_t now_ms);
  void Expire(uint32_t now_ms);
  int Take(uint8_t* out, int max);
  void Clear();
  bool Holding() const { return !frame_.empty(); }
  // Milliseconds until a held frame is released as far as it got (0 when nothing is held).
  uint32_t HoldLeftMs(uint32_t now_ms) const;

 private:
  void Release(std::vector<uint8_t>& bytes);

  std::deque<uint8_t> ready_;
  std::vector<uint8_t> frame_;
  uint32_t frame_since_ms_ = 0;
};

}  // namespace velto::driver
