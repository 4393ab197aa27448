// WriteSMBusBlock, ReadSMBusBlock.
#include "bus/smbus_block.h"

#include <cstdint>

#include "bus/block_io.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

int WriteSMBusBlock(short nSmbCmd, BlockIn DataBlock, short Len, short nTargetID) {
  if (DataBlock.refused) return DataBlock.refused;
  // The element count is compared at full width, so a large host array is never mistaken for a
  // short one.
  if (Len > DataBlock.count || Len < 0 || Len > kMaxSmbBlockWrite) return rc::kTooLong;
  if (DataBlock.unreadable) return DataBlock.unreadable;
  return link::WriteRequest(link::SmbWriteBlock(LowByte(nTargetID), LowByte(nSmbCmd), FirstBytes(DataBlock, Len)));
}

int ReadSMBusBlock(short nSmbCmd, BlockOut& DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::SmbReadBlock(LowByte(nTargetID), LowByte(nSmbCmd));
  return ReadBlock(request, link::kSmbBlockAnswer, Drain::kYes, DataBlock, nLen);
}

}  // namespace velto::bus
