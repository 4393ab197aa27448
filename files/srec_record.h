// One S-record line parsed in place from the loader's line buffer, and the address windows that
// place a data record in the image.
#pragma once

#include <cstdint>

#include "files/flash_image.h"

namespace velto::files {

// A pair of hexadecimal digits, either case; a pair with any other character reads as 0xFF.
uint8_t HexPair(const uint8_t* text);

// What a record line says, checked against the bytes the line holds. Nothing is read outside
// [line, line + length).
struct SrecRecord {
  char type = 0;               // the character at position 1 ('0'..'9' or anything)
  int count = 0;               // byte count c
  int data_bytes = 0;          // c less the address and checksum bytes (data records)
  uint32_t address = 0;
  const uint8_t* data = nullptr;  // first data pair in the line
};

enum class RecordCheck {
  kGood,
  kShort,     // count pair missing, count below address + 1, or fewer pairs than it announces
  kChecksum,  // the last pair is not the ones' complement of the sum
};

// Address bytes of S1/S5 (2), S2 (3), S3 (4); 0 for other types.
int AddressBytes(char type);

enum class RecordKind { kData, kCount };

// Reads the count, checks the checksum and reads the address of a record of `address_bytes`.
// A data record without data bytes (`data_bytes` 0) is kGood without its checksum being looked at;
// a count record's checksum is always checked.
RecordCheck ParseRecord(const uint8_t* line, int length, int address_bytes, RecordKind kind,
                        SrecRecord& record);

// Decodes `count` data pairs from `text` into `destination`.
void DecodePairs(const uint8_t* text, int count, uint8_t* destination);

// Where a data record lands: area and offset, or nowhere (destination nullptr) when no window
// holds its address or it does not fit its window whole.
struct Placement {
  uint8_t* destination = nullptr;
  int32_t* counter = nullptr;
};
Placement PlaceRecord(FlashImage& image, uint32_t address, int length);

}  // namespace velto::files
