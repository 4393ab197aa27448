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
  if (int checked = CheckBlockWrite(DataBlock, Len, kMaxSmbBlockWrite); checked != rc::kOk) return checked;
  return link::WriteRequest(link::SmbWriteBlock(LowByte(nTargetID), LowByte(nSmbCmd), FirstBytes(DataBlock, Len)));
}

int ReadSMBusBlock(short nSmbCmd, BlockOut& DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::SmbReadBlock(LowByte(nTargetID), LowByte(nSmbCmd));
  return ReadBlock(request, link::kSmbBlockAnswer, Drain::kYes, DataBlock, nLen);
}

}  // namespace velto::bus
