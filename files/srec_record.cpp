// S-record line parsing and the address windows.
#include "files/srec_record.h"


namespace velto::files {
namespace {

constexpr int kTypePos = 1;
constexpr int kCountPos = 2;
constexpr int kFirstPairAfterCount = 4;
constexpr int kChecksumBytes = 1;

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
    {kSrecInstrBase, uint64_t{1} << 32, kSrecInstrBase, kInstrBufferBytes, true},
    {0xB000, 0xB200, 0xB000, 0x200, false},
    {0x4000, 0x4400, 0x4000, 0x400, false},
    {0x4400, 0x4800, 0x4000, 0x800, false},
};

}  // namespace

int AddressBytes(char type) {
  switch (type) {
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

RecordCheck ParseRecord(const uint8_t* line, int length, int address_bytes, RecordKind kind,
                        SrecRecord& record) {
  record.type = length > kTypePos ? static_cast<char>(line[kTypePos]) : '\0';
  record.address = 0;
  record.data = nullptr;
  if (length < kFirstPairAfterCount) return RecordCheck::kShort;
  record.count = HexPair(line + kCountPos);
  record.data_bytes = record.count - address_bytes - kChecksumBytes;
  if (record.data_bytes < 0) return RecordCheck::kShort;
  if (record.data_bytes == 0 && kind == RecordKind::kData) return RecordCheck::kGood;
  if (kFirstPairAfterCount + 2 * record.count > length) return RecordCheck::kShort;

  // One pass over the pairs: decode and sum.
  const uint8_t* pair = line + kFirstPairAfterCount;
  const int summed = record.count - kChecksumBytes;
  unsigned sum = static_cast<unsigned>(record.count);
  for (int i = 0; i < summed; ++i, pair += 2) sum += record.bytes[i] = HexPair(pair);
  if (HexPair(pair) != static_cast<uint8_t>(~sum)) return RecordCheck::kChecksum;

  for (int i = 0; i < address_bytes; ++i) record.address = (record.address << 8) | record.bytes[i];
  record.data = record.bytes + address_bytes;
  return RecordCheck::kGood;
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
