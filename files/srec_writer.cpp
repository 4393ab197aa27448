// S-record output of a flash read-back.
#include "files/srec_writer.h"

#include <algorithm>
#include <cstdio>

#include "files/srec_record.h"

namespace velto::files {
namespace {

constexpr size_t kRecordData = 32;

// One record: type, address of `address_bytes` bytes, data, checksum (ones' complement of the sum).
void AddRecord(std::string& out, char type, uint32_t address, int address_bytes, const uint8_t* data, size_t n) {
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(address_bytes + n + 1));
  for (int i = address_bytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data, data + n);
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(~sum));
  out += 'S';
  out += type;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    out += two;
  }
  out += '\n';
}

void AddData(std::string& out, uint32_t address, const std::vector<uint8_t>& bytes, unsigned& records) {
  for (size_t at = 0; at < bytes.size(); at += kRecordData) {
    AddRecord(out, '3', address + static_cast<uint32_t>(at), 4, bytes.data() + at, std::min(kRecordData, bytes.size() - at));
    ++records;
  }
}

}  // namespace

std::string FlashSrecText(uint32_t data_flash_address, const std::vector<uint8_t>& data_flash,
                          const std::vector<uint32_t>& instr_words) {
  std::string out;
  const uint8_t header[] = {'v', 'e', 'l', 't', 'o', 'r', 'w'};
  AddRecord(out, '0', 0, 2, header, sizeof header);
  std::vector<uint8_t> instr;
  instr.reserve(instr_words.size() * 4);
  for (uint32_t w : instr_words) {
    instr.insert(instr.end(), {0, static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
  }
  unsigned records = 0;
  // In ascending address order, as srecord's tools expect of a file: the data flash lies below
  // the instruction words' base on every target, but the order is taken from the addresses.
  if (data_flash_address < kSrecInstrBase) {
    AddData(out, data_flash_address, data_flash, records);
    AddData(out, kSrecInstrBase, instr, records);
  } else {
    AddData(out, kSrecInstrBase, instr, records);
    AddData(out, data_flash_address, data_flash, records);
  }
  if (records <= 0xFFFF) AddRecord(out, '5', records, 2, nullptr, 0);
  AddRecord(out, '7', 0, 4, nullptr, 0);
  return out;
}

}  // namespace velto::files
