// Board handling, raw packets, delays, version, GPIO and the adapter's name.
#include "bus/adapter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "bus/block_io.h"
#include "link/driver.h"
#include "link/requests.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "link/wire.h"

namespace velto::bus {

namespace rc = link::rc;
using link::Drain;
using link::LowByte;

namespace {

using BoardArea = std::array<uint8_t, kBoardListAreaSize>;

// The two board-list areas of the process, one per list, rewritten by every call.
BoardArea g_free_boards;
BoardArea g_all_boards;

constexpr int kFirstName = 2;  // the names follow the 16-bit count

// Turns the NULs after the first `wanted` names into commas, reading only inside the area;
// returns how many names it counted. Stops at an empty name or a name with no NUL in the area.
int32_t MarkCountedNames(BoardArea& area, int32_t wanted) {
  int32_t counted = 0;
  size_t pos = kFirstName;
  while (counted < wanted && pos < area.size()) {
    auto end = std::find(area.begin() + static_cast<long>(pos), area.end(), uint8_t{0});
    if (end == area.end() || end == area.begin() + static_cast<long>(pos)) break;
    *end = ',';
    ++counted;
    pos = static_cast<size_t>(end - area.begin()) + 1;
  }
  return counted;
}

void ListBoards(bool (link::Driver::*get)(int, uint8_t*, int*), BoardArea& area, int32_t nNumBrdsToGet,
                int32_t& nNumBrds, std::string& ListBrdNames) {
  // A fresh area, so that nothing of an earlier list can show through a short one.
  area.fill(0);
  int size = kBoardListAreaSize;
  std::string text;
  if ((link::Drv().*get)(nNumBrdsToGet, area.data(), &size)) {
    int32_t count = static_cast<int16_t>(area[0] | (area[1] << 8));
    nNumBrds = MarkCountedNames(area, count);
    auto begin = area.begin() + kFirstName;
    text.assign(begin, std::find(begin, area.end(), uint8_t{0}));
  } else {
    nNumBrds = 0;
  }
  ListBrdNames = std::move(text);
}

// The raw-packet length: the smaller of the host's and the check's count, never negative.
int RawLength(int32_t requested, int64_t count) { return static_cast<int>(std::clamp<int64_t>(requested, 0, count)); }

}  // namespace

int OpenDevice(const std::string& DevName) { return static_cast<short>(link::Drv().OpenDevice(DevName.c_str())); }

int CloseDevice() { return static_cast<short>(link::Drv().CloseDevice()); }

void GetFreeBoards(int32_t nNumBrdsToGet, int32_t& nNumBrds, std::string& ListBrdNames) {
  ListBoards(&link::Driver::GetFreeBoards, g_free_boards, nNumBrdsToGet, nNumBrds, ListBrdNames);
}

void GetAllBoards(int32_t nNumBrdsToGet, int32_t& nNumBrds, std::string& ListBrdNames) {
  ListBoards(&link::Driver::GetAllBoards, g_all_boards, nNumBrdsToGet, nNumBrds, ListBrdNames);
}

int PutPacket(int32_t nLen, BlockIn vPkt, int32_t& nBytesPut) {
  nBytesPut = 0;
  if (vPkt.refused) return vPkt.refused;
  int length = RawLength(nLen, vPkt.count);
  if (vPkt.unreadable) return vPkt.unreadable;
  nBytesPut = link::Drv().PutPacket(0, length, vPkt.bytes.data());
  return rc::kOk;
}

int GetPacket(int32_t nLen, BlockInOut& vPkt, int32_t& nBytesPut) {
  nBytesPut = 0;
  if (vPkt.in.refused) return vPkt.in.refused;
  int length = RawLength(nLen, vPkt.in.count);
  std::span<uint8_t> storage;
  if (int opened = vPkt.Open(storage); opened != rc::kOk) return opened;
  nBytesPut = link::Drv().GetPacket(0, length, storage.data());
  return rc::kOk;
}

void Delay(int32_t nTime) {
  constexpr uint32_t kUnitsPerTime = 10;
  if (nTime < 0 || nTime > kMaxDelayTime) return;
  uint32_t units = static_cast<uint32_t>(nTime) * kUnitsPerTime;  // modulo 2^32
  while (units != 0) {
    uint32_t chunk = std::min<uint32_t>(units, link::kMaxDelayUnitsPerPacket);
    units -= chunk;
    const uint8_t payload[] = {static_cast<uint8_t>(chunk)};
    link::WriteRequest(link::cmd::kDelay, payload);  // the adapter waits; a lost pause is not reported
  }
}

int GetQD5140Version(short& nVersion, short& nRevision) {
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kVersion, {}, link::answer::kVersion, answer, Drain::kNo);
  if (result != rc::kOk) return result;
  nVersion = static_cast<short>((link::PayloadByte(answer, 0) << 8) | link::PayloadByte(answer, 1));
  nRevision = link::PayloadByte(answer, 2);
  return rc::kOk;
}

int GPIOWrite(short nMask, short nData) {
  const uint8_t payload[] = {LowByte(nData), LowByte(nMask)};
  return link::WriteRequest(link::cmd::kGpioWrite, payload);
}

int GPIORead(short nMask, short& nData) {
  const uint8_t payload[] = {LowByte(nMask)};
  link::ReceiveBuffer answer{};
  int result = link::RequestAnswer(link::cmd::kGpioRead, payload, link::answer::kGpio, answer, Drain::kNo);
  if (result != rc::kOk) return result;
  nData = link::PayloadByte(answer, 0);
  return rc::kOk;
}

int GPIOMask(short nMask) {
  const uint8_t payload[] = {LowByte(nMask)};
  return link::WriteRequest(link::cmd::kGpioMask, payload);
}

int GetQD5140Name(BlockOut& NameDataBlock, short& nLen) {
  return ReadBlock(link::NameRead(), link::kNameAnswer, Drain::kNo, NameDataBlock, nLen);
}

int SetQD5140Name(BlockIn NameDataBlock, short nLen) {
  if (nLen > kMaxNameLength) return rc::kBadArgument;
  if (int checked = CheckBlockWrite(NameDataBlock, nLen, kMaxNameLength); checked != rc::kOk) return checked;
  Payload payload = {LowByte(nLen)};
  const auto name = FirstBytes(NameDataBlock, nLen);
  payload.insert(payload.end(), name.begin(), name.end());
  return link::WriteRequest(link::cmd::kName, payload);
}

}  // namespace velto::bus
