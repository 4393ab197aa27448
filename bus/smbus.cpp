// ReadSMBusWord, WriteSMBusWord, WriteSMBusCmd.
#include "bus/smbus.h"

#include <cstdint>

#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

// Moves single words and bare commands: the read drains and waits for its answer, while the two
// writes return once the packet is put, so their kOk does not tell whether the target accepted it.
int ReadSMBusWord(short nSmbCmd, short& nWord, short nTargetID) {
  nWord = 0;
  link::ReceiveBuffer answer{};
  const link::Request request = link::SmbReadWord(LowByte(nTargetID), LowByte(nSmbCmd));
  int result = link::RequestAnswer(request, link::answer::kWord, answer, Drain::kYes);
  if (result != rc::kOk) return result;
  // All 16 bits survive the cast: 0xFFFE arrives as -2.
  nWord = static_cast<short>(link::AnswerWord(answer));
  return rc::kOk;
}

int WriteSMBusWord(short nSmbCmd, short nWord, short nTargetID) {
  // Through uint16_t a negative word keeps its bits, so -2 goes out as 0xFFFE.
  const link::Request request = link::SmbWriteWord(LowByte(nTargetID), LowByte(nSmbCmd), static_cast<uint16_t>(nWord));
  return link::WriteRequest(request);
}

int WriteSMBusCmd(short nSmbCmd, short nTargetID) {
  return link::WriteRequest(link::SmbSendCommand(LowByte(nTargetID), LowByte(nSmbCmd)));
}

}  // namespace velto::bus
