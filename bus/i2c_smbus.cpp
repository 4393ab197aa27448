// WriteReadI2CBusBlock, ReadI2CBusBlock, WriteI2CBusBlock, ReadI2CBusBlockNcmd.
#include "bus/i2c_smbus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bus/block_io.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

int WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, BlockInOut& DataBlock, short& nLen,
                         short nTargetID) {
  const BlockIn& block = DataBlock.in;
  if (block.refused) return block.refused;
  if (nWR_size > block.count) return rc::kArrayShorterThanWrite;
  if (nWR_size < 0 || nWR_size > kMaxI2cSmbWriteRead) return rc::kTooLong;
  if (block.unreadable) return block.unreadable;
  const link::BlockAnswer& form = link::kI2cSmbWriteReadAnswer;
  link::ReceiveBuffer answer{};
  const auto request = link::I2cSmbWriteRead(LowByte(nTargetID), LowByte(nSubCmd), LowByte(nRD_size),
                                             FirstBytes(block, nWR_size));
  int result = link::RequestAnswer(request, form.kind, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  int count = link::PayloadByte(answer, form.count_at);
  uint8_t bytes[link::kReceiveBufferSize];
  AnswerBytes(answer, form.count_at + 1, count, bytes);
  // The copy is cut at the block's end; the block keeps its size.
  std::span<uint8_t> storage;
  if (int opened = DataBlock.Open(storage); opened != rc::kOk) return opened;
  const size_t n = std::min(storage.size(), static_cast<size_t>(count));
  if (n > 0) std::memcpy(storage.data(), bytes, n);
  nLen = static_cast<short>(count);
  return rc::kOk;
}

int ReadI2CBusBlock(short nSubCmd, BlockOut& DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::I2cSmbReadBlock(LowByte(nTargetID), LowByte(nSubCmd), LowByte(nLen));
  return ReadBlock(request, link::kI2cSmbBlockAnswer, Drain::kYes, DataBlock, nLen);
}

int WriteI2CBusBlock(short nSubCmd, BlockIn DataBlock, short nLen, short nTargetID) {
  if (int checked = CheckBlockWrite(DataBlock, nLen, kMaxI2cSmbWrite); checked != rc::kOk) return checked;
  const auto request = link::I2cSmbWriteBlock(LowByte(nTargetID), LowByte(nSubCmd), FirstBytes(DataBlock, nLen));
  return link::WriteRequest(request, Drain::kYes);
}

int ReadI2CBusBlockNcmd(BlockOut& DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::I2cSmbReadNoCmd(LowByte(nTargetID), LowByte(nLen));
  return ReadBlock(request, link::kI2cSmbNoCmdAnswer, Drain::kYes, DataBlock, nLen);
}

}  // namespace velto::bus
