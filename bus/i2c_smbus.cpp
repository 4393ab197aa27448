// WriteReadI2CBusBlock, ReadI2CBusBlock, WriteI2CBusBlock, ReadI2CBusBlockNcmd.
#include "bus/i2c_smbus.h"

#include <cstdint>

#include "bus/block_io.h"
#include "automation/byte_array.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;

namespace {

uint8_t Low(int value) { return static_cast<uint8_t>(value); }

// Where an answer kind keeps its count; the data follow it.
struct ReadAnswer {
  uint8_t kind;
  int count_at;
};
constexpr ReadAnswer kWithCommand{link::answer::kI2cSmbRead, 1};
constexpr ReadAnswer kNoCommand{link::answer::kI2cSmbReadNoCmd, 0};

int ReadBlock(uint8_t command, std::span<const uint8_t> payload, const ReadAnswer& form, VARIANT* DataBlock,
              short& nLen) {
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(command, payload, form.kind, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  int count = link::PayloadByte(answer, form.count_at);
  nLen = static_cast<short>(count);
  return StoreAnswerBytes(DataBlock, answer, form.count_at + 1, count);
}

}  // namespace

int WriteReadI2CBusBlock(short nSubCmd, short nWR_size, short nRD_size, VARIANT* DataBlock, short& nLen,
                           short nTargetID) {
  auto block = DataBlock ? automation::CheckArrayFlag(*DataBlock) : std::nullopt;
  if (!block) return rc::kBadArgument;
  if (nWR_size > block->count) return rc::kArrayShorterThanWrite;
  if (nWR_size < 0 || nWR_size > kMaxI2cSmbWriteRead) return rc::kTooLong;
  Payload payload = {Low(nTargetID), Low(nSubCmd), Low(nWR_size), Low(nRD_size)};
  if (int result = AppendArrayElements(block->array, nWR_size, payload); result != rc::kOk) {
    return result;
  }
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kI2cSmbWriteRead, payload, link::answer::kI2cSmbWriteRead, answer,
                                   Drain::kYes);
  if (result != rc::kOk) return result;
  int count = link::PayloadByte(answer, 1);
  uint8_t bytes[link::kReceiveBufferSize];
  AnswerBytes(answer, 2, count, bytes);
  // WriteArrayBytes cuts the copy at the array's end; the array keeps its size.
  if (!automation::WriteArrayBytes(block->array, bytes, static_cast<size_t>(count))) return rc::kLockFailed;
  nLen = static_cast<short>(count);
  return rc::kOk;
}

int ReadI2CBusBlock(short nSubCmd, VARIANT* DataBlock, short& nLen, short nTargetID) {
  const uint8_t payload[] = {Low(nTargetID), Low(nSubCmd), Low(nLen)};
  return ReadBlock(link::cmd::kI2cSmbReadBlock, payload, kWithCommand, DataBlock, nLen);
}

int WriteI2CBusBlock(short nSubCmd, const VARIANT& DataBlock, short nLen, short nTargetID) {
  auto block = automation::CheckExactByteArray(DataBlock);
  if (!block) return rc::kBadArgument;
  if (nLen > block->count || nLen < 0 || nLen > kMaxI2cSmbWrite) return rc::kTooLong;
  Payload payload = {Low(nTargetID), Low(nSubCmd), Low(nLen)};
  if (int result = AppendArrayElements(block->array, nLen, payload); result != rc::kOk) return result;
  return link::WriteRequest(link::cmd::kI2cSmbWriteBlock, payload, Drain::kYes);
}

int ReadI2CBusBlockNcmd(VARIANT* DataBlock, short& nLen, short nTargetID) {
  const uint8_t payload[] = {Low(nTargetID), Low(nLen)};
  return ReadBlock(link::cmd::kI2cSmbReadNoCmd, payload, kNoCommand, DataBlock, nLen);
}

}  // namespace velto::bus
