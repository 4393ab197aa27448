// WriteSMBusBlock, ReadSMBusBlock.
#include "bus/smbus_block.h"

#include <cstdint>

#include "bus/block_io.h"
#include "automation/byte_array.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;

int WriteSMBusBlock(short nSmbCmd, const VARIANT& DataBlock, short Len, short nTargetID) {
  auto block = automation::CheckBlockArgument(DataBlock);
  if (!block) return rc::kBadArgument;
  // The element count is compared at full width, so a large host array is never mistaken for a
  // short one.
  if (Len > block->count || Len < 0 || Len > kMaxSmbBlockWrite) return rc::kTooLong;
  Payload payload = {static_cast<uint8_t>(nTargetID), static_cast<uint8_t>(nSmbCmd), static_cast<uint8_t>(Len)};
  if (int result = AppendArrayElements(block->array, Len, payload); result != rc::kOk) return result;
  return link::WriteRequest(link::cmd::kSmbWriteBlock, payload);
}

int ReadSMBusBlock(short nSmbCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  const uint8_t payload[] = {static_cast<uint8_t>(nTargetID), static_cast<uint8_t>(nSmbCmd)};
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kSmbReadBlock, payload, link::answer::kBlock, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  int count = link::PayloadByte(answer, 1);
  nLen = static_cast<short>(count);
  return StoreAnswerBytes(DataBlock, answer, 2, count);
}

}  // namespace velto::bus
