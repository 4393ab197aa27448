// In-memory drivers for the benchmarks: answers come from memory at once, so a benchmark over them
// measures the host's own work and nothing of a link or a device.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "link/driver.h"

namespace velto::bench {

// Serves the same byte stream over and over: every GetPacket is filled at once, puts are taken
// whole and dropped.
class LoopingStreamDriver : public link::NoDeviceDriver {
 public:
  explicit LoopingStreamDriver(std::vector<uint8_t> stream) : stream_(std::move(stream)) {}

  int PutPacket(int, int count, const uint8_t*) override { return count; }
  int GetPacket(int, int count, uint8_t* buffer) override {
    for (int got = 0; got < count;) {
      size_t n = std::min(static_cast<size_t>(count - got), stream_.size() - at_);
      std::memcpy(buffer + got, stream_.data() + at_, n);
      got += static_cast<int>(n);
      at_ += n;
      if (at_ == stream_.size()) at_ = 0;
    }
    return count;
  }

 private:
  std::vector<uint8_t> stream_;
  size_t at_ = 0;
};

}  // namespace velto::bench
