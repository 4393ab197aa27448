// WriteReadI2CBusBlock, ReadI2CBusBlock, WriteI2CBusBlock, ReadI2CBusBlockNcmd.
#include "bus/i2c_smbus.h"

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

// Moves blocks over the SMBus port with lengths the host sets. Each function builds a request from
// the low bytes of its short arguments and passes it to the link layer with a drain first. The two
// plain reads leave the answer and the array to ReadBlock, and the write ends once its packet is
// put. The write-then-read uses one array for both directions, so it unpacks the answer here and
// never resizes the array.
int WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, VARIANT* DataBlock, short& nLen,
                         short nTargetID) {
  auto block = DataBlock ? automation::CheckArrayFlag(*DataBlock) : std::nullopt;
  if (!block) return rc::kBadArgument;
  // The array is tested before the packet limit: 120 bytes from a 100-element array report the
  // short array, while 98 from the same array pass here and give kTooLong below.
  if (nWR_size > block->count) return rc::kArrayShorterThanWrite;
  if (nWR_size < 0 || nWR_size > kMaxI2cSmbWriteRead) return rc::kTooLong;
  Payload data;
  if (int result = AppendArrayElements(block->array, nWR_size, data); result != rc::kOk) {
    return result;
  }
  const link::BlockAnswer& form = link::kI2cSmbWriteReadAnswer;
  link::ReceiveBuffer answer{};
  const auto request = link::I2cSmbWriteRead(LowByte(nTargetID), LowByte(nSubCmd), LowByte(nRD_size), data);
  int result = link::RequestAnswer(request, form.kind, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  int count = link::PayloadByte(answer, form.count_at);
  uint8_t bytes[link::kReceiveBufferSize];
  AnswerBytes(answer, form.count_at + 1, count, bytes);
  // WriteArrayBytes cuts the copy at the array's end; the array keeps its size.
  if (!automation::WriteArrayBytes(block->array, bytes, static_cast<size_t>(count))) return rc::kLockFailed;
  // Set last, so a failed lock leaves the caller's nLen as it was.
  nLen = static_cast<short>(count);
  return rc::kOk;
}

int ReadI2CBusBlock(short nSubCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  // nLen carries the wanted count in and the reported count out; 300 (0x012C) asks for 0x2C, so 44
  // bytes.
  const link::Request request = link::I2cSmbReadBlock(LowByte(nTargetID), LowByte(nSubCmd), LowByte(nLen));
  return ReadBlock(request, link::kI2cSmbBlockAnswer, Drain::kYes, DataBlock, nLen);
}

int WriteI2CBusBlock(short nSubCmd, const VARIANT& DataBlock, short nLen, short nTargetID) {
  auto block = automation::CheckExactByteArray(DataBlock);
  if (!block) return rc::kBadArgument;
  if (nLen > block->count || nLen < 0 || nLen > kMaxI2cSmbWrite) return rc::kTooLong;
  Payload data;
  // The elements are copied before the request is built, so a failure here sends nothing.
  if (int result = AppendArrayElements(block->array, nLen, data); result != rc::kOk) return result;
  const auto request = link::I2cSmbWriteBlock(LowByte(nTargetID), LowByte(nSubCmd), data);
  return link::WriteRequest(request, Drain::kYes);
}

int ReadI2CBusBlockNcmd(VARIANT* DataBlock, short& nLen, short nTargetID) {
  const link::Request request = link::I2cSmbReadNoCmd(LowByte(nTargetID), LowByte(nLen));
  return ReadBlock(request, link::kI2cSmbNoCmdAnswer, Drain::kYes, DataBlock, nLen);
}

}  // namespace velto::bus
