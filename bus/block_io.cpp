// Answer bytes and the block read shared by the SMBus, I2C and adapter-name methods.
#include "bus/block_io.h"

#include <algorithm>
#include <cstring>

#include "link/result_codes.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;

int CheckBlockWrite(const BlockIn& block, int length, int max) {
  if (block.refused) return block.refused;
  // The count is compared at full width, so a large host array is never mistaken for a short one.
  if (length > block.count || length < 0 || length > max) return rc::kTooLong;
  // Checked after the length, so a bad length on unreadable storage yields kTooLong; a length of 0
  // still reports the storage.
  if (block.unreadable) return block.unreadable;
  return rc::kOk;
}

void AnswerBytes(const link::ReceiveBuffer& answer, int first, int count, uint8_t* out) {
  int payload_length = answer[link::kOffsetLength];
  // A `first` past the payload gives a negative difference, clamped to 0. With a payload of 5,
  // first 3 and count 10, 2 bytes are copied and 8 zeroed.
  int available = std::clamp(payload_length - first, 0, count);
  if (available > 0) std::memcpy(out, link::PayloadAt(answer, first), static_cast<size_t>(available));
  if (count > available) std::memset(out + available, 0, static_cast<size_t>(count - available));
}

int StoreAnswerBytes(BlockOut& out, const link::ReceiveBuffer& answer, int first, int count) {
  if (int result = out.Make(count); result != rc::kOk) return result;
  std::span<uint8_t> storage;
  if (int result = out.Open(storage); result != rc::kOk) return result;
  // AnswerBytes writes exactly `count` bytes here, padding included, so `count` must not exceed
  // kReceiveBufferSize.
  uint8_t bytes[link::kReceiveBufferSize];
  AnswerBytes(answer, first, count, bytes);
  // The opened storage may differ in size from `count`: the smaller bounds the copy, and elements
  // beyond it keep their values.
  const size_t n = std::min(storage.size(), static_cast<size_t>(count));
  if (n > 0) std::memcpy(storage.data(), bytes, n);
  return rc::kOk;
}

int ReadBlock(const link::Request& request, const link::BlockAnswer& form, link::Drain drain, BlockOut& out,
              short& nLen) {
  link::ReceiveBuffer answer{};
  if (int result = link::RequestAnswer(request, form.kind, answer, drain); result != rc::kOk) return result;
  const int count = link::PayloadByte(answer, form.count_at);
  // Set before the store, so nLen holds the answer's count even when `out` then fails.
  nLen = static_cast<short>(count);
  // The data starts right after the count byte.
  return StoreAnswerBytes(out, answer, form.count_at + 1, count);
}

}  // namespace velto::bus
