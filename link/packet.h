// Building, checksumming and validating adapter packets.
#pragma once

#include <cstdint>

namespace velto::link {

// CRC-8, polynomial 0x07, initial 0, no reflection, no final XOR (the SMBus PEC).
uint8_t Crc8(const uint8_t* bytes, int count);
// The 256-entry table of that CRC: entry i is the CRC of the single byte i.
const uint8_t* Crc8Table();

// Stores at offset 6 + n the CRC over the n + 5 bytes from offset 1 (n taken from offset 5).
void PacketCrc(uint8_t* packet);

// Writes a plain packet (tag 0) into `buffer`, which holds at least length + 8 bytes.
// Refuses a length above 101: returns false and writes nothing. Only the low bytes of
// command and length are used.
bool BuildPacket(uint8_t* buffer, int command, int length, const uint8_t* payload);

// Writes a tagged packet. Refuses length + 8 > 128 (compared as signed) and writes nothing;
// returns whether it built.
bool BuildTaggedPacket(uint8_t* buffer, int command, uint16_t tag, const uint8_t* payload, int length);

// Builds a tagged packet and puts it with one PutPacket on channel 0. True exactly when the
// driver took all length + 8 bytes; false, with nothing put, when the builder refused.
bool SendTaggedPacket(int command, uint16_t tag, const uint8_t* payload, int length);

// Results of ValidatePacket.
inline constexpr int8_t kPacketValid = 0;
inline constexpr int8_t kPacketBadFrame = -2;    // 0xFE: wrong start or end byte
inline constexpr int8_t kPacketTooLong = -3;     // 0xFD: length above 101
inline constexpr int8_t kPacketBadCrc = -4;      // 0xFC: CRC mismatch

// Checks a received packet in order: start byte, length, CRC (recomputed into the CRC byte),
// end byte. REQUIRES: `packet` holds length + 8 readable bytes for the length it announces.
int8_t ValidatePacket(uint8_t* packet);

// The 16-bit tag of a packet (bytes 2-3, low byte first).
inline uint16_t PacketTag(const uint8_t* packet) {
  return static_cast<uint16_t>(packet[2] | (packet[3] << 8));
}

}  // namespace velto::link
