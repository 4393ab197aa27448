// WriteSMBusBlock, ReadSMBusBlock.
#include "bus/smbus_block.h"

#include <cstdint>

#include "bus/block_io.h"
#include "automation/byte_array.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

int WriteSMBusBlock(short nSmbCmd, const VARIANT& DataBlock, short Len, short nTargetID) {
  auto block = automation::CheckBlockArgument(DataBlock);
  if (!block) return rc::kBadArgument;
  // The element count is compared at full width, so a large host array is never mistaken for a
  // short one.
  if (Len > block->count || Len < 0 || Len > kMaxSmbBlockWrite) return rc::kTooLong;
  Payload data;
  if (int result = AppendArrayElements(block->array, Len, data); result != rc::kOk) return result;
  return link::WriteRequest(link::SmbWriteBlock(LowByte(nTargetID), LowByte(nSmbCmd), data));
}

int ReadSMBusBlock(short nSmbCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::SmbReadBlock(LowByte(nTargetID), LowByte(nSmbCmd));
  return ReadBlock(request, link::kSmbBlockAnswer, Drain::kYes, DataBlock, nLen);
}

}  // namespace velto::bus
