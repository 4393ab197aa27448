// S-record line parsing and the address windows.
#include "files/srec_record.h"

#include <array>

namespace velto::files {
namespace {

constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  return table;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();

constexpr int kTypePos = 1;
constexpr int kCountPos = 2;
constexpr int kFirstPairAfterCount = 4;
constexpr int kChecksumBytes = 1;
constexpr uint8_t kInvalidPair = 0xFF;

// The address windows, tried in this order. Every data-flash window starts on a multiple of its
// limit, so address - offset_base equals the address masked to the window.
struct Window {
  uint64_t first;
  uint64_t end;  // one past the last address
  uint32_t offset_base;
  uint32_t limit;  // offset + length must not exceed this
  bool instructions;
};
constexpr Window kWindows[] = {
    {0x100000, uint64_t{1} << 32, 0x100000, kInstrBufferBytes, true},
    {0xB000, 0xB200, 0xB000, 0x200, false},
    {0x4000, 0x4400, 0x4000, 0x400, false},
    {0x4400, 0x4800, 0x4000, 0x800, false},
};

}  // namespace

uint8_t HexPair(const uint8_t* text) {
  int high = kHexValue[text[0]];
  int low = kHexValue[text[1]];
  if ((high | low) < 0) return kInvalidPair;
  return static_cast<uint8_t>((high << 4) | low);
}

int AddressBytes(char type) {
  switch (type) {
    case '1':
    case '5':
      return 2;
    case '2':
      return 3;
    case '3':
      return 4;
    default:
      return 0;
  }
}

RecordCheck ParseRecord(const uint8_t* line, int length, int address_bytes, RecordKind kind,
                        SrecRecord& record) {
  record = SrecRecord{};
  if (length > kTypePos) record.type = static_cast<char>(line[kTypePos]);
  if (length < kFirstPairAfterCount) return RecordCheck::kShort;
  record.count = HexPair(line + kCountPos);
  record.data_bytes = record.count - address_bytes - kChecksumBytes;
  if (record.data_bytes < 0) return RecordCheck::kShort;
  if (record.data_bytes == 0 && kind == RecordKind::kData) return RecordCheck::kGood;
  if (kFirstPairAfterCount + 2 * record.count > length) return RecordCheck::kShort;

  const uint8_t* pair = line + kFirstPairAfterCount;
  unsigned sum = static_cast<unsigned>(record.count);
  for (int i = 0; i < record.count - kChecksumBytes; ++i, pair += 2) sum += HexPair(pair);
  if (HexPair(pair) != static_cast<uint8_t>(~sum)) return RecordCheck::kChecksum;

  pair = line + kFirstPairAfterCount;
  for (int i = 0; i < address_bytes; ++i, pair += 2) record.address = (record.address << 8) | HexPair(pair);
  record.data = pair;
  return RecordCheck::kGood;
}

void DecodePairs(const uint8_t* text, int count, uint8_t* destination) {
  for (int i = 0; i < count; ++i, text += 2) destination[i] = HexPair(text);
}

Placement PlaceRecord(FlashImage& image, uint32_t address, int length) {
  for (const Window& window : kWindows) {
    if (address < window.first || address >= window.end) continue;
    uint32_t offset = address - window.offset_base;
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > window.limit) return {};
    if (window.instructions) return {image.InstrBuffer + offset, &image.InstrByteCount};
    return {image.DataFlashArea + offset, &image.DataFlashCount};
  }
  return {};
}

}  // namespace velto::files
