// ReadTargetWord, WriteTargetBlock, ReadTargetBlock.
#include "link/target_io.h"

#include <cstring>

#include "link/driver.h"
#include "link/packet.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::link {

// Runs three SMBus transactions with the target, each built by a request helper and passed to the
// shared transaction functions. The word read first puts a delay packet whose count is the command
// byte, so command 0x21 waits 33 units. Reads clear no stale answers and pass on the transaction's
// result code.
int ReadTargetWord(int command, uint16_t& word, int target) {
  word = 0;
  // The target needs a moment before the read; the delay count doubles as the command byte.
  const uint8_t delay[] = {static_cast<uint8_t>(command)};
  uint8_t packet[1 + kPacketOverhead];
  BuildPacket(packet, cmd::kDelay, 1, delay);
  Drv().PutPacket(0, sizeof packet, packet);

  ReceiveBuffer answer{};
  const Request request = SmbReadWord(static_cast<uint8_t>(target), static_cast<uint8_t>(command));
  if (int result = RequestAnswer(request, answer::kWord, answer, Drain::kNo); result != rc::kOk) return result;
  word = AnswerWord(answer);
  return rc::kOk;
}

int WriteTargetBlock(int command, const uint8_t* data, int count, int target) {
  // Checked before the cast to size_t, which would turn -1 into a huge span length. 98 data bytes
  // plus target, command and count fill the 101-byte payload.
  if (count > kMaxTargetBlockWrite || count < 0) return rc::kTooLong;
  const auto request = SmbWriteBlock(static_cast<uint8_t>(target), static_cast<uint8_t>(command),
                                     std::span<const uint8_t>(data, static_cast<size_t>(count)));
  return request ? WriteRequest(*request) : rc::kTooLong;
}

// On failure, count and destination keep their old contents.
int ReadTargetBlock(int command, uint8_t* destination, int& count, int target) {
  ReceiveBuffer answer{};
  const Request request = SmbReadBlock(static_cast<uint8_t>(target), static_cast<uint8_t>(command));
  if (int result = RequestAnswer(request, kSmbBlockAnswer.kind, answer, Drain::kNo); result != rc::kOk) return result;
  count = PayloadByte(answer, kSmbBlockAnswer.count_at);
  std::memcpy(destination, PayloadAt(answer, kSmbBlockAnswer.count_at + 1), static_cast<size_t>(count));
  return rc::kOk;
}

}  // namespace velto::link
