// The control's own SMBus transactions with the target, outside the host interface: the
// device-type read of the loader and the block transfers of the direct flash reads.
#pragma once

#include <cstdint>

namespace velto::link {

// Largest data count WriteTargetBlock accepts (101 payload bytes less target, command, count).
inline constexpr int kMaxTargetBlockWrite = 98;

// Puts a delay of (command & 0xFF) units, then reads the word; no drain. Out word is 0 on failure.
int ReadTargetWord(int command, uint16_t& word, int target);

// Write transaction 0x05 with payload (target, command, count, data). Count above 98: kTooLong.
int WriteTargetBlock(int command, const uint8_t* data, int count, int target);

// Request 0x02, answer 'B'; copies the answer's count c of bytes from payload byte 2.
// REQUIRES: `destination` has room for 255 bytes (the count comes from the answer only).
int ReadTargetBlock(int command, uint8_t* destination, int& count, int target);

}  // namespace velto::link
