// One S-record line parsed in place from the loader's line buffer, and the address windows that
// place a data record in the image.
#pragma once

#include <array>
#include <cstdint>

#include "files/flash_image.h"

namespace velto::files {

namespace detail {
constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}
inline constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();
}  // namespace detail

// A pair of hexadecimal digits, either case; a pair with any other character reads as 0xFF.
// Inline: the loader calls it for every pair of the file.
inline uint8_t HexPair(const uint8_t* text) {
  int high = detail::kHexValue[text[0]];
  int low = detail::kHexValue[text[1]];
  if ((high | low) < 0) return 0xFF;
  return static_cast<uint8_t>((high << 4) | low);
}

// The most bytes a count byte can announce after itself.
inline constexpr int kMaxRecordBytes = 255;

// What a record line says, checked against the bytes the line holds. Nothing is read outside
// [line, line + length).
struct SrecRecord {
  char type = 0;               // the character at position 1 ('0'..'9' or anything)
  int count = 0;               // byte count c
  int data_bytes = 0;          // c less the address and checksum bytes (data records)
  uint32_t address = 0;
  const uint8_t* data = nullptr;  // the data bytes, decoded (inside `bytes`)
  uint8_t bytes[kMaxRecordBytes];  // address, data and checksum, decoded once
};

enum class RecordCheck {
  kGood,
  kShort,     // count pair missing, count below address + 1, or fewer pairs than it announces
  kChecksum,  // the last pair is not the ones' complement of the sum
};

// Address bytes of S1/S5/S9 (2), S2/S8 (3), S3/S7 (4); 0 for other types.
int AddressBytes(char type);

enum class RecordKind { kData, kCount };

// Reads the count, checks the checksum and reads the address of a record of `address_bytes`.
// A data record without data bytes (`data_bytes` 0) is kGood without its checksum being looked at;
// a count record's checksum is always checked.
RecordCheck ParseRecord(const uint8_t* line, int length, int address_bytes, RecordKind kind,
                        SrecRecord& record);

// The S-record address of instruction word 0; word w lies at kSrecInstrBase + 4w.
inline constexpr uint32_t kSrecInstrBase = 0x100000;

// Where a data record lands: area and offset, or nowhere (destination nullptr) when no window
// holds its address or it does not fit its window whole.
struct Placement {
  uint8_t* destination = nullptr;
  int32_t* counter = nullptr;
};
Placement PlaceRecord(FlashImage& image, uint32_t address, int length);

}  // namespace velto::files
