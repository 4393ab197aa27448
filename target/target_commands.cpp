// Target flash commands, delay chains and direct reads.
#include "target/target_commands.h"

#include <algorithm>
#include <cstring>

#include "target/target_config.h"
#include "link/packet.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/target_io.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::target {

using link::kTargetAddr;
namespace rc = link::rc;

bool SendWriteWord(uint8_t target, TargetCmd command, uint16_t word, uint16_t tag) {
  return link::SendTaggedRequest(link::SmbWriteWord(target, command, word), tag);
}

bool SendWriteBlock(uint8_t target, TargetCmd command, const uint8_t* data, int count, uint16_t tag) {
  // Refused before the cast to size_t, where -1 would turn into a huge span length.
  if (count < 0) return false;
  const auto request = link::SmbWriteBlock(target, command, std::span<const uint8_t>(data, static_cast<size_t>(count)));
  // An empty request, one SmbWriteBlock could not build, returns false and nothing is sent.
  return request && link::SendTaggedRequest(*request, tag);
}

bool SendReadWord(uint8_t target, TargetCmd command, uint16_t tag) {
  return link::SendTaggedRequest(link::SmbReadWord(target, command), tag);
}

bool SendReadBlock(uint8_t target, TargetCmd command, uint16_t tag) {
  return link::SendTaggedRequest(link::SmbReadBlock(target, command), tag);
}

bool SendDelay(uint32_t units, uint16_t tag) {
  while (units > 0) {
    // The cap makes each chunk fit the one payload byte, so the cast below loses nothing. With 255
    // units per packet, 600 units go out as 255, 255 and 90.
    uint32_t chunk = std::min<uint32_t>(units, link::kMaxDelayUnitsPerPacket);
    const uint8_t payload[] = {static_cast<uint8_t>(chunk)};
    if (!link::SendTaggedPacket(link::cmd::kDelay, tag, payload, 1)) return false;
    units -= chunk;
  }
  return true;
}

int ReadTargetDeviceType(uint16_t& type) { return link::ReadTargetWord(ReadDeviceType, type, kTargetAddr); }

// Takes two transactions in a fixed order: the row read carries no address, so the target must be
// given it first. If that write fails, the read is skipped and destination stays untouched.
int ReadDataFlashBlock(uint32_t address, uint8_t* destination) {
  const link::BlockAnswer& form = link::kSmbBlockAnswer;
  const uint16_t row_address = static_cast<uint16_t>(address);
  if (int result = link::WriteRequest(link::SmbWriteWord(kTargetAddr, SetDataFlashAddr, row_address));
      result != rc::kOk) {
    return result;
  }
  link::ReceiveBuffer answer{};
  const link::Request read = link::SmbReadBlock(kTargetAddr, ReadDataFlashRow);
  if (int result = link::RequestAnswer(read, form.kind, answer, link::Drain::kNo); result != rc::kOk) return result;
  // The count comes from the answer itself, so it is capped to the 32 bytes destination holds: a
  // count of 40 copies 32. A count of 20 leaves the last 12 bytes as they were and still returns
  // kOk.
  int count = std::min<int>(link::PayloadByte(answer, form.count_at), kDataFlashRowBytes);
  std::memcpy(destination, link::PayloadAt(answer, form.count_at + 1), static_cast<size_t>(count));
  return rc::kOk;
}

int ReadDataFlashFromTarget(uint16_t device_type, uint8_t* destination) {
  TargetGeometry geometry = LookupTargetGeometry(device_type);
  uint32_t start = geometry.DataFlashStartAddr & 0xFFFF;
  // The cap keeps the loop inside destination: at most 2048 / 32 = 64 rows. The division drops a
  // partial last row.
  uint32_t rows = std::min<uint32_t>(geometry.DataFlashSz, kDataFlashAreaBytes) / kDataFlashRowBytes;
  for (uint32_t i = 0; i < rows; ++i) {
    int result = ReadDataFlashBlock(start + kDataFlashRowBytes * i, destination + kDataFlashRowBytes * i);
    // Rows read before the failure stay in destination.
    if (result != rc::kOk) return result;
  }
  return rc::kOk;
}

int ReadInstrWords(int row, int offset, uint8_t* destination, int& count) {
  // The row travels low byte first: row 0x0123 is sent as 0x23, 0x01.
  const uint8_t select[] = {static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>((row >> 8) & 0xFF),
                            static_cast<uint8_t>(offset)};
  // Without a successful selection the read could return words from another row, so it is not
  // attempted and count keeps its old value.
  if (int result = link::WriteTargetBlock(SelectInstrRow, select, sizeof select, kTargetAddr); result != rc::kOk) {
    return result;
  }
  return link::ReadTargetBlock(ReadInstrWord, destination, count, kTargetAddr);
}

}  // namespace velto::target
