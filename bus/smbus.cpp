// ReadSMBusWord, WriteSMBusWord, WriteSMBusCmd.
#include "bus/smbus.h"

#include <cstdint>

#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;

namespace {
uint8_t Low(int value) { return static_cast<uint8_t>(value); }
uint8_t High(int value) { return static_cast<uint8_t>(value >> 8); }
}  // namespace

int ReadSMBusWord(short nSmbCmd, short& nWord, short nTargetID) {
  nWord = 0;
  const uint8_t payload[] = {Low(nTargetID), Low(nSmbCmd)};
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kSmbReadWord, payload, link::answer::kWord, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  nWord = static_cast<short>(link::PayloadByte(answer, 1) | (link::PayloadByte(answer, 2) << 8));
  return rc::kOk;
}

int WriteSMBusWord(short nSmbCmd, short nWord, short nTargetID) {
  const uint8_t payload[] = {Low(nTargetID), Low(nSmbCmd), Low(nWord), High(nWord)};
  return link::WriteRequest(link::cmd::kSmbWriteWord, payload);
}

int WriteSMBusCmd(short nSmbCmd, short nTargetID) {
  const uint8_t payload[] = {Low(nTargetID), Low(nSmbCmd)};
  return link::WriteRequest(link::cmd::kSmbSendCommand, payload);
}

}  // namespace velto::bus
