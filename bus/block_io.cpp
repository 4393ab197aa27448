// Input and output block steps and the block read shared by the SMBus, I2C and adapter-name methods.
#include "bus/block_io.h"

#include <algorithm>
#include <cstring>

#include "automation/byte_array.h"
#include "link/result_codes.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;

// The count must not be negative, since it is cast to an unsigned size; SetQD5140Name checks this
// first.
int AppendArrayElements(SAFEARRAY* array, int count, Payload& payload) {
  size_t start = payload.size();
  payload.resize(start + static_cast<size_t>(count));
  if (!automation::ReadArrayBytes(array, static_cast<size_t>(count), payload.data() + start)) {
    // Drops the added space, so a failed call leaves the payload as it was.
    payload.resize(start);
    return rc::kLockFailed;
  }
  return rc::kOk;
}

void AnswerBytes(const link::ReceiveBuffer& answer, int first, int count, uint8_t* out) {
  int payload_length = answer[link::kOffsetLength];
  // With a 5-byte payload, first 1 and count 10, 4 bytes are copied and 6 zeroed. A first beyond
  // the payload clamps to 0, so all are zeroed.
  int available = std::clamp(payload_length - first, 0, count);
  if (available > 0) std::memcpy(out, link::PayloadAt(answer, first), static_cast<size_t>(available));
  if (count > available) std::memset(out + available, 0, static_cast<size_t>(count - available));
}

int StoreAnswerBytes(VARIANT* block, const link::ReceiveBuffer& answer, int first, int count) {
  if (!block || !automation::EnsureByteArray(block, count)) return rc::kOutputArray;
  // The count must fit this buffer, which AnswerBytes fills completely, padding included.
  uint8_t bytes[link::kReceiveBufferSize];
  AnswerBytes(answer, first, count, bytes);
  if (!automation::WriteArrayBytes(block->parray, bytes, static_cast<size_t>(count))) return rc::kLockFailed;
  return rc::kOk;
}

int ReadBlock(const link::Request& request, const link::BlockAnswer& form, link::Drain drain, VARIANT* DataBlock,
              short& nLen) {
  link::ReceiveBuffer answer{};
  if (int result = link::RequestAnswer(request, form.kind, answer, drain); result != rc::kOk) return result;
  const int count = link::PayloadByte(answer, form.count_at);
  // Set before the store, so nLen holds the reported count even when storing the bytes fails.
  nLen = static_cast<short>(count);
  // The data follows the count byte directly: with count_at 0 and a count of 3, payload bytes 1 to
  // 3 are stored.
  return StoreAnswerBytes(DataBlock, answer, form.count_at + 1, count);
}

}  // namespace velto::bus
