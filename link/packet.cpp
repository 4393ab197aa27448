// Packet builders, CRC-8 and validation.
#include "link/packet.h"

#include <array>
#include <cstring>

#include "link/driver.h"
#include "link/wire.h"

namespace velto::link {
namespace {

constexpr std::array<uint8_t, 256> MakeCrcTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    table[i] = crc;
  }
  return table;
}

// Eight bytes at a time: the register is one byte wide and the table linear, so the CRC after
// bytes b0..b7 from register c is T^8[c ^ b0] ^ T^7[b1] ^ ... ^ T[b7], where T^k is the table
// applied k times. Slice k holds T^(k+1); the eight look-ups do not wait for each other.
constexpr int kSlices = 8;

constexpr std::array<std::array<uint8_t, 256>, kSlices> MakeCrcSlices() {
  std::array<std::array<uint8_t, 256>, kSlices> slices{};
  slices[0] = MakeCrcTable();
  for (int k = 1; k < kSlices; ++k) {
    for (int i = 0; i < 256; ++i) slices[k][i] = slices[0][slices[k - 1][i]];
  }
  return slices;
}

constexpr auto kCrcSlices = MakeCrcSlices();
constexpr const std::array<uint8_t, 256>& kCrcTable = kCrcSlices[0];

void WriteFrame(uint8_t* buffer, int command, uint16_t tag, const uint8_t* payload, int length) {
  buffer[0] = kStartByte;
  buffer[kOffsetCommand] = static_cast<uint8_t>(command);
  buffer[kOffsetTagLow] = static_cast<uint8_t>(tag & 0xFF);
  buffer[kOffsetTagHigh] = static_cast<uint8_t>(tag >> 8);
  buffer[kOffsetReserved] = 0;
  buffer[kOffsetLength] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(buffer + kOffsetPayload, payload, static_cast<size_t>(length));
  buffer[kOffsetPayload + length + 1] = kEndByte;
  PacketCrc(buffer);
}

}  // namespace

const uint8_t* Crc8Table() { return kCrcTable.data(); }

uint8_t Crc8(const uint8_t* bytes, int count) {
  uint8_t crc = 0;
  int i = 0;
  for (; i + kSlices <= count; i += kSlices) {
    const uint8_t* b = bytes + i;
    crc = static_cast<uint8_t>(kCrcSlices[7][crc ^ b[0]] ^ kCrcSlices[6][b[1]] ^ kCrcSlices[5][b[2]] ^
                               kCrcSlices[4][b[3]] ^ kCrcSlices[3][b[4]] ^ kCrcSlices[2][b[5]] ^
                               kCrcSlices[1][b[6]] ^ kCrcSlices[0][b[7]]);
  }
  for (; i < count; ++i) crc = kCrcTable[crc ^ bytes[i]];
  return crc;
}

void PacketCrc(uint8_t* packet) {
  int n = packet[kOffsetLength];
  packet[kOffsetPayload + n] = Crc8(packet + kOffsetCommand, n + 5);
}

bool BuildPacket(uint8_t* buffer, int command, int length, const uint8_t* payload) {
  // A negative length would announce up to 255 bytes from a buffer sized for 101: refused too.
  if (length > kMaxPlainPayload || length < 0) return false;
  WriteFrame(buffer, command & 0xFF, 0, payload, length);
  return true;
}

bool BuildTaggedPacket(uint8_t* buffer, int command, uint16_t tag, const uint8_t* payload, int length) {
  if (length + kPacketOverhead > kMaxTaggedPacket || length < 0) return false;
  WriteFrame(buffer, command & 0xFF, tag, payload, length);
  return true;
}

bool SendTaggedPacket(int command, uint16_t tag, const uint8_t* payload, int length) {
  uint8_t packet[kMaxTaggedPacket];
  if (!BuildTaggedPacket(packet, command, tag, payload, length)) return false;
  int total = length + kPacketOverhead;
  return Drv().PutPacket(0, total, packet) == total;
}

int8_t ValidatePacket(uint8_t* packet) {
  if (packet[0] != kStartByte) return kPacketBadFrame;
  int n = packet[kOffsetLength];
  if (n > kMaxAnswerPayload) return kPacketTooLong;
  uint8_t received = packet[kOffsetPayload + n];
  PacketCrc(packet);
  if (packet[kOffsetPayload + n] != received) return kPacketBadCrc;
  if (packet[kOffsetPayload + n + 1] != kEndByte) return kPacketBadFrame;
  return kPacketValid;
}

}  // namespace velto::link
