// The fake flash-mode target.
#include "tests/files/fake_target.h"

#include "target/target_commands.h"
#include "link/wire.h"

namespace velto::files::testing {

using velto::testing::Bytes;
using velto::testing::Packet;

// Plays the target's side of the link: packets put to the scripted driver go to Handle, which
// either keeps a setting or queues an answer. Block reads depend on earlier writes, since the word
// offset and the data-flash address stay as last set and decide what the next read returns. A
// request that matches no branch, or a read while `answer` is false, queues nothing.
FakeTarget::FakeTarget(uint16_t type) : FakeChip(type) {
  driver_.OnPut([this](const Bytes& put, velto::testing::ScriptedDriver& driver) { Handle(put, driver); });
}

void FakeTarget::Handle(const Bytes& put, velto::testing::ScriptedDriver& driver) {
  // The length is tested first, so an empty or cut packet is dropped before its command byte is
  // indexed.
  if (put.size() < 8 || put[link::kOffsetCommand] == link::cmd::kDelay) return;
  const uint8_t request = put[link::kOffsetCommand];
  const uint8_t* payload = put.data() + link::kOffsetPayload;
  const uint8_t smb = payload[1];
  if (request == link::cmd::kSmbWriteBlock && smb == target::SelectInstrRow) {
    selected_offset_ = payload[5];
  } else if (request == link::cmd::kSmbWriteWord && smb == target::SetDataFlashAddr) {
    // Low byte first: payload bytes 00 40 give 0x4000.
    data_address_ = static_cast<uint16_t>(payload[2] | (payload[3] << 8));
  } else if (request == link::cmd::kSmbReadWord && smb == target::ReadDeviceType && answer) {
    ++reads_;
    driver.Pending(Packet(link::answer::kWord, 0,
                          {smb, static_cast<uint8_t>(device_type), static_cast<uint8_t>(device_type >> 8)}));
  } else if (request == link::cmd::kSmbReadBlock && smb == target::ReadInstrWord && answer) {
    ++reads_;
    const Bytes words = WordsFrom(selected_offset_);
    // The length byte is taken after WordsFrom has cut the answer, so word_answer_bytes = 2 sends
    // a length of 2 and two bytes.
    Bytes answer_payload = {smb, static_cast<uint8_t>(words.size())};
    answer_payload.reserve(answer_payload.size() + words.size());
    answer_payload.insert(answer_payload.end(), words.begin(), words.end());
    driver.Pending(Packet(link::answer::kBlock, 0, answer_payload));
  } else if (request == link::cmd::kSmbReadBlock && smb == target::ReadDataFlashRow && answer) {
    ++reads_;
    const auto row = Row(data_address_);
    Bytes answer_payload = {smb, static_cast<uint8_t>(row.size())};
    answer_payload.reserve(answer_payload.size() + row.size());
    answer_payload.insert(answer_payload.end(), row.begin(), row.end());
    driver.Pending(Packet(link::answer::kBlock, 0, answer_payload));
  }
}

}  // namespace velto::files::testing
