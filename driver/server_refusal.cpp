// Taking an adapter server's late refusal line out of a TCP stream (see server_refusal.h).
#include "driver/server_refusal.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "emu/server.h"

namespace velto::driver {
namespace {

constexpr std::string_view kRefusal(emu::kBoardInUseRefusal);

}  // namespace

int RefusalFilter::Pass(uint8_t* buffer, int count, int max) {
  if (!watching_) return count;
  int i = 0;
  while (i < count && matched_ < kRefusal.size() && buffer[i] == static_cast<uint8_t>(kRefusal[matched_])) {
    ++i;
    ++matched_;
  }
  if (matched_ == kRefusal.size()) {
    // The server closes behind its refusal: nothing after it belongs to a stream.
    watching_ = false;
    refused_ = true;
    return 0;
  }
  if (i == count) return 0;  // all of it may still be the refusal: held
  // Something else: what was held is the stream's first bytes, before the rest of this read.
  watching_ = false;
  std::vector<uint8_t> stream(kRefusal.begin(), kRefusal.begin() + static_cast<std::ptrdiff_t>(matched_));
  stream.insert(stream.end(), buffer + i, buffer + count);
  matched_ = 0;
  const size_t now = std::min(stream.size(), static_cast<size_t>(max));
  std::memcpy(buffer, stream.data(), now);
  backlog_.assign(stream.begin() + static_cast<std::ptrdiff_t>(now), stream.end());
  return static_cast<int>(now);
}

int RefusalFilter::Backlog(uint8_t* buffer, int max) {
  const size_t now = std::min(backlog_.size(), static_cast<size_t>(std::max(max, 0)));
  if (now == 0) return 0;
  std::memcpy(buffer, backlog_.data(), now);
  backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(now));
  return static_cast<int>(now);
}

}  // namespace velto::driver
