// The C++ callers' side of the host blocks: words as a block, and an output kept in a vector.
#include "bus/host_blocks.h"

#include <cstring>

#include "link/result_codes.h"

namespace velto::bus {

BlockIn WordsIn(std::span<const uint32_t> words) {
  BlockIn block(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes()));
  block.count = static_cast<int64_t>(words.size());
  return block;
}

int VectorOut::Make(int64_t count) {
  if (count < 0) return link::rc::kOutputArray;
  bytes_.assign(static_cast<size_t>(count) * element_size_, 0);
  return link::rc::kOk;
}

int VectorOut::Open(std::span<uint8_t>& storage) {
  storage = bytes_;
  return link::rc::kOk;
}

std::vector<uint32_t> VectorOut::words() const {
  std::vector<uint32_t> out(bytes_.size() / sizeof(uint32_t));
  if (!out.empty()) std::memcpy(out.data(), bytes_.data(), out.size() * sizeof(uint32_t));
  return out;
}

}  // namespace velto::bus
