// I2CReadWrite, I2CReadBlock, I2CWriteBlock.
#include "bus/i2c.h"

#include <cstdint>
#include <optional>

#include "bus/block_io.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"
#include "platform/clock.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

namespace {

// The adapter needs this long to report a failed write before CheckForError looks.
constexpr uint32_t kWriteSettleMs = 50;

// The single operations by I2COperation value: request and payload size (the payload is
// target-or-data, word address, data, in that order, cut to its size).
struct SingleOperation {
  uint8_t command;
  int payload_size;
  bool read;
};
constexpr SingleOperation kOperations[] = {
    {link::cmd::kI2cPower, 1, false},        // vb_I2C_EE_POWER
    {link::cmd::kI2cWriteByte, 3, false},    // vb_I2C_EE_WR_BYTE
    {link::cmd::kI2cReadByte, 2, true},      // vb_I2C_EE_RD_BYTE
    {link::cmd::kI2cWireControl, 1, false},  // vb_I2C_EE_WIRE_CONTROL
};

// Byte-read status codes; payload byte 2 of the 'Q' answer (or of a following error answer).
int ReadStatusToCode(uint8_t status) {
  switch (status) {
    case 1: return rc::kAdapterStatus1;
    case 2: return rc::kI2cStatus2;
    case 3: return rc::kI2cStatus3;
    default: return rc::kGeneralFailure;
  }
}

int ReadByte(std::span<const uint8_t> payload, short& nData) {
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kI2cReadByte, payload, link::answer::kI2cByte, answer, Drain::kNo);
  if (result != rc::kOk) return result;
  uint8_t status = link::PayloadByte(answer, 2);
  if (status == 0) {
    nData = link::PayloadByte(answer, 1);
    return rc::kOk;
  }
  // A failed read may be followed by an error answer that says more. The status is read from
  // that error answer when one came and from the 'Q' answer otherwise, never from the remains of
  // a receive that found nothing.
  link::ReceiveBuffer next{};
  if (link::ReceivePacket(next.data(), link::kAnswerBudgetMs) != 0) {
    if (!link::IsErrorAnswer(next.data())) return rc::kFailure;
    status = link::PayloadByte(next, 2);
  }
  return ReadStatusToCode(status);
}

}  // namespace

int I2CReadWrite(short nOperation, short nTargetAddrOrData, short nWordAddr, short& nData) {
  if (nOperation < vb_I2C_EE_POWER || nOperation > vb_I2C_EE_WIRE_CONTROL) return rc::kBadArgument;
  const SingleOperation& op = kOperations[nOperation];
  const uint8_t bytes[] = {static_cast<uint8_t>(nTargetAddrOrData), static_cast<uint8_t>(nWordAddr),
                           static_cast<uint8_t>(nData)};
  std::span<const uint8_t> payload(bytes, static_cast<size_t>(op.payload_size));
  if (op.read) return ReadByte(payload, nData);
  if (int result = link::WriteRequest(op.command, payload); result != rc::kOk) return result;
  platform::SleepMs(kWriteSettleMs);
  return link::CheckForError();
}

int I2CReadBlock(short nWordAddr, BlockOut& DataBlock, short& nExpectedLen, short nTargetID) {
  const link::Request request = link::I2cReadBlock(LowByte(nTargetID), LowByte(nWordAddr), LowByte(nExpectedLen));
  return ReadBlock(request, link::kI2cBlockAnswer, Drain::kYes, DataBlock, nExpectedLen);
}

int I2CWriteBlock(short nWordAddr, BlockIn DataBlock, short nLen, short nTargetID) {
  if (int checked = CheckBlockWrite(DataBlock, nLen, kMaxI2cBlockWrite); checked != rc::kOk) return checked;
  const auto request = link::I2cWriteBlock(LowByte(nTargetID), LowByte(nWordAddr), FirstBytes(DataBlock, nLen));
  return link::WriteRequest(request, Drain::kYes);
}

}  // namespace velto::bus
