// ReadTargetWord, WriteTargetBlock, ReadTargetBlock.
#include "link/target_io.h"

#include <cstring>

#include "link/driver.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/transaction.h"

namespace velto::link {

int ReadTargetWord(int command, uint16_t& word, int target) {
  word = 0;
  // The target needs a moment before the read; the delay count doubles as the command byte.
  const uint8_t delay[] = {static_cast<uint8_t>(command)};
  uint8_t packet[1 + kPacketOverhead];
  BuildPacket(packet, cmd::kDelay, 1, delay);
  Drv().PutPacket(0, sizeof packet, packet);

  const uint8_t payload[] = {static_cast<uint8_t>(target), static_cast<uint8_t>(command)};
  ReceiveBuffer answer{};
  int result = RequestAnswer(cmd::kSmbReadWord, payload, answer::kWord, answer, Drain::kNo);
  if (result != rc::kOk) return result;
  word = static_cast<uint16_t>(PayloadByte(answer, 1) | (PayloadByte(answer, 2) << 8));
  return rc::kOk;
}

int WriteTargetBlock(int command, const uint8_t* data, int count, int target) {
  if (count > kMaxTargetBlockWrite || count < 0) return rc::kTooLong;
  uint8_t payload[3 + kMaxTargetBlockWrite];
  payload[0] = static_cast<uint8_t>(target);
  payload[1] = static_cast<uint8_t>(command);
  payload[2] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(payload + 3, data, static_cast<size_t>(count));
  return WriteRequest(cmd::kSmbWriteBlock, std::span<const uint8_t>(payload, 3 + count));
}

int ReadTargetBlock(int command, uint8_t* destination, int& count, int target) {
  const uint8_t payload[] = {static_cast<uint8_t>(target), static_cast<uint8_t>(command)};
  ReceiveBuffer answer{};
  int result = RequestAnswer(cmd::kSmbReadBlock, payload, answer::kBlock, answer, Drain::kNo);
  if (result != rc::kOk) return result;
  count = PayloadByte(answer, 1);
  std::memcpy(destination, PayloadAt(answer, 2), static_cast<size_t>(count));
  return rc::kOk;
}

}  // namespace velto::link
