// The fake flash-mode target.
#include "tests/files/fake_target.h"

#include "target/target_commands.h"
#include "link/wire.h"

namespace velto::files::testing {

using velto::testing::Bytes;
using velto::testing::Packet;

FakeTarget::FakeTarget(uint16_t type) : device_type(type) {
  row0.fill(target::kErasedInstrWord);
  data_flash.fill(0xFF);
  driver_.OnPut([this](const Bytes& put, velto::testing::ScriptedDriver& driver) { Handle(put, driver); });
}

void FakeTarget::SetWord16(uint8_t device_code, uint16_t version) {
  row0[16] = (static_cast<uint32_t>(device_code & 0x3F) << 16) | version;
}

void FakeTarget::Handle(const Bytes& put, velto::testing::ScriptedDriver& driver) {
  if (put.size() < 8 || put[link::kOffsetCommand] == link::cmd::kDelay) return;
  const uint8_t request = put[link::kOffsetCommand];
  const uint8_t* payload = put.data() + link::kOffsetPayload;
  const uint8_t smb = payload[1];
  if (request == link::cmd::kSmbWriteBlock && smb == target::SelectInstrRow) {
    selected_offset_ = payload[5];
  } else if (request == link::cmd::kSmbWriteWord && smb == target::SetDataFlashAddr) {
    data_address_ = static_cast<uint16_t>(payload[2] | (payload[3] << 8));
  } else if (request == link::cmd::kSmbReadWord && smb == target::ReadDeviceType && answer) {
    ++reads_;
    driver.Pending(Packet(link::answer::kWord, 0,
                          {smb, static_cast<uint8_t>(device_type), static_cast<uint8_t>(device_type >> 8)}));
  } else if (request == link::cmd::kSmbReadBlock && smb == target::ReadInstrWord && answer) {
    ++reads_;
    Bytes words;
    for (int w = selected_offset_; w < 32; ++w) {
      for (int b = 0; b < 3; ++b) words.push_back(static_cast<uint8_t>(row0[static_cast<size_t>(w)] >> (8 * b)));
    }
    if (word_answer_bytes >= 0) words.resize(static_cast<size_t>(word_answer_bytes));
    if (words.size() > 32) words.resize(32);  // the adapter's block answers stay within a packet
    Bytes answer_payload = {smb, static_cast<uint8_t>(words.size())};
    answer_payload.reserve(answer_payload.size() + words.size());
    answer_payload.insert(answer_payload.end(), words.begin(), words.end());
    driver.Pending(Packet(link::answer::kBlock, 0, answer_payload));
  } else if (request == link::cmd::kSmbReadBlock && smb == target::ReadDataFlashRow && answer) {
    ++reads_;
    Bytes answer_payload = {smb, 32};
    int offset = data_address_ - data_flash_start;
    for (int i = 0; i < 32; ++i) {
      int at = offset + i;
      answer_payload.push_back(at >= 0 && at < 2048 ? data_flash[static_cast<size_t>(at)] : 0xFF);
    }
    driver.Pending(Packet(link::answer::kBlock, 0, answer_payload));
  }
}

}  // namespace velto::files::testing
