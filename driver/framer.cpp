// Frame reassembly and the "got" lines of the trace.
#include "driver/framer.h"

#include "driver/trace.h"
#include "link/wire.h"

namespace velto::driver {

// Sorts received bytes into frames and strays for the reader. Push gathers a frame in frame_ until
// it is complete, Release traces it and moves it to ready_, and Take drains ready_ from the front.
// No timer runs here: an unfinished frame is let go only when the caller calls Expire.
void Framer::Release(std::vector<uint8_t>& bytes) {
  TraceBytes("got", bytes.data(), static_cast<int>(bytes.size()));
  ready_.insert(ready_.end(), bytes.begin(), bytes.end());
  bytes.clear();
}

void Framer::Push(const uint8_t* bytes, int count, uint32_t now_ms) {
  std::vector<uint8_t> stray;
  for (int i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (frame_.empty()) {
      if (byte != link::kStartByte) {
        stray.push_back(byte);
        continue;
      }
      // Strays that came before the start byte go out first, which keeps the arrival order.
      Release(stray);
      frame_since_ms_ = now_ms;
    }
    frame_.push_back(byte);
    if (frame_.size() > static_cast<size_t>(link::kOffsetLength) &&
        frame_.size() == static_cast<size_t>(frame_[link::kOffsetLength] + link::kPacketOverhead)) {
      Release(frame_);
    }
  }
  Release(stray);
}

void Framer::Expire(uint32_t now_ms) {
  // Unsigned subtraction survives the tick wrapping: 5 - 0xFFFFFFFB is 10 ms.
  if (!frame_.empty() && now_ms - frame_since_ms_ >= kFrameHoldMs) Release(frame_);
}

uint32_t Framer::HoldLeftMs(uint32_t now_ms) const {
  if (frame_.empty()) return 0;
  uint32_t held = now_ms - frame_since_ms_;
  return held >= kFrameHoldMs ? 0 : kFrameHoldMs - held;
}

int Framer::Take(uint8_t* out, int max) {
  int n = 0;
  while (n < max && !ready_.empty()) {
    out[n++] = ready_.front();
    ready_.pop_front();
  }
  return n;
}

void Framer::Clear() {
  ready_.clear();
  frame_.clear();
}

}  // namespace velto::driver
