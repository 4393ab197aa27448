// Target flash commands, delay chains and direct reads.
#include "target/target_commands.h"

#include <algorithm>
#include <cstring>

#include "target/target_config.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "link/target_io.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::target {

using link::kTargetAddr;
namespace rc = link::rc;

bool SendWriteWord(uint8_t target, TargetCmd command, uint16_t word, uint16_t tag) {
  const uint8_t payload[] = {target, command, static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  return link::SendTaggedPacket(link::cmd::kSmbWriteWord, tag, payload, sizeof payload);
}

bool SendWriteBlock(uint8_t target, TargetCmd command, const uint8_t* data, int count, uint16_t tag) {
  uint8_t payload[link::kMaxTaggedPayload];
  if (count < 0 || count + 3 > link::kMaxTaggedPayload) return false;
  payload[0] = target;
  payload[1] = command;
  payload[2] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(payload + 3, data, static_cast<size_t>(count));
  return link::SendTaggedPacket(link::cmd::kSmbWriteBlock, tag, payload, count + 3);
}

bool SendReadWord(uint8_t target, TargetCmd command, uint16_t tag) {
  const uint8_t payload[] = {target, command};
  return link::SendTaggedPacket(link::cmd::kSmbReadWord, tag, payload, sizeof payload);
}

bool SendReadBlock(uint8_t target, TargetCmd command, uint16_t tag) {
  const uint8_t payload[] = {target, command};
  return link::SendTaggedPacket(link::cmd::kSmbReadBlock, tag, payload, sizeof payload);
}

bool SendDelay(uint32_t units, uint16_t tag) {
  while (units > 0) {
    uint32_t chunk = std::min<uint32_t>(units, link::kMaxDelayUnitsPerPacket);
    const uint8_t payload[] = {static_cast<uint8_t>(chunk)};
    if (!link::SendTaggedPacket(link::cmd::kDelay, tag, payload, 1)) return false;
    units -= chunk;
  }
  return true;
}

int ReadDataFlashBlock(uint32_t address, uint8_t* destination) {
  // Answer byte 7 is the count and data start at byte 8 (payload bytes 1 and 2 on).
  constexpr int kCountByte = link::kOffsetPayload + 1;
  constexpr int kDataByte = link::kOffsetPayload + 2;
  if (!SendWriteWord(kTargetAddr, SetDataFlashAddr, static_cast<uint16_t>(address), 0)) return rc::kPutShort;
  if (!SendReadBlock(kTargetAddr, ReadDataFlashRow, 0)) return rc::kPutShort;
  link::ReceiveBuffer answer{};
  if (link::ReceivePacket(answer.data(), link::kAnswerBudgetMs) == 0) return rc::kNoAnswer;
  if (link::IsErrorAnswer(answer.data())) return link::ErrorAnswerToCode(answer.data());
  if (answer[link::kOffsetCommand] != link::answer::kBlock) return rc::kWrongAnswer;
  int count = std::min<int>(answer[kCountByte], kDataFlashRowBytes);
  std::memcpy(destination, answer.data() + kDataByte, static_cast<size_t>(count));
  return rc::kOk;
}

int ReadDataFlashFromTarget(uint16_t device_type, uint8_t* destination) {
  TargetGeometry geometry = LookupTargetGeometry(device_type);
  uint32_t start = geometry.DataFlashStartAddr & 0xFFFF;
  uint32_t rows = std::min<uint32_t>(geometry.DataFlashSz, kDataFlashAreaBytes) / kDataFlashRowBytes;
  for (uint32_t i = 0; i < rows; ++i) {
    int result = ReadDataFlashBlock(start + kDataFlashRowBytes * i, destination + kDataFlashRowBytes * i);
    if (result != rc::kOk) return result;
  }
  return rc::kOk;
}

int ReadInstrWords(int row, int offset, uint8_t* destination, int& count) {
  const uint8_t select[] = {static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>((row >> 8) & 0xFF),
                            static_cast<uint8_t>(offset)};
  if (int result = link::WriteTargetBlock(SelectInstrRow, select, sizeof select, kTargetAddr); result != rc::kOk) {
    return result;
  }
  return link::ReadTargetBlock(ReadInstrWord, destination, count, kTargetAddr);
}

}  // namespace velto::target
