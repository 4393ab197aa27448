// The emulated board behind the scripted driver.
#include "tests/support/board_behind_driver.h"

#include <algorithm>
#include <vector>

#include "link/packet.h"
#include "link/wire.h"
#include "target/target_commands.h"

namespace velto::testing {
namespace {

// The payload byte a tampered answer changes: the first data byte after the echo and the count
// (a block answer) or the sum's high byte (a word answer).
constexpr size_t kTamperedPayloadByte = 2;

// The size is tested first, so an empty or short buffer is rejected before its first byte is read.
bool IsFrame(const Bytes& bytes) {
  return bytes.size() >= static_cast<size_t>(link::kPacketOverhead) && bytes[0] == link::kStartByte;
}

// The flash command is the second payload byte. The size test makes that byte readable, and a word
// write with any other command is not counted.
bool ErasesInstrFlash(const Bytes& put) {
  return IsFrame(put) && put.size() > static_cast<size_t>(link::kOffsetPayload + 1) &&
         put[link::kOffsetCommand] == link::cmd::kSmbWriteWord &&
         put[link::kOffsetPayload + 1] == target::EraseInstrFlash;
}

}  // namespace

Bytes PayloadOf(const Bytes& packet) {
  const size_t start = link::kOffsetPayload;
  // The end is clipped to the bytes present, so a length byte that claims more than arrived yields
  // a shorter payload. The packet itself must reach its length byte.
  const size_t end = std::min(packet.size(), start + packet[link::kOffsetLength]);
  return end > start ? Bytes(packet.begin() + start, packet.begin() + end) : Bytes{};
}

BoardBehindDriver::BoardBehindDriver(ScriptedDriver& driver) {
  // The callback holds this, so the object must stay alive for as long as the driver can deliver
  // puts.
  driver.OnTaken([this](const Bytes& taken, ScriptedDriver& d) { Take(taken, d); });
}

void BoardBehindDriver::ReplaceAnswer(uint16_t tag, const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  replaced_[tag] = bytes;
}

void BoardBehindDriver::TamperAnswer(uint16_t tag) {
  std::lock_guard lock(mutex_);
  tampered_[tag] = true;
}

void BoardBehindDriver::DropAnswer(uint16_t tag) {
  adapter::Fault fault;
  fault.kind = adapter::FaultKind::kDrop;
  fault.when = adapter::FaultWhen::kTag;
  fault.tag = tag;
  board_.faults().Arm(fault);
}

void BoardBehindDriver::AlterAnswers(Alter alter) {
  std::lock_guard lock(mutex_);
  alter_ = std::move(alter);
}

int BoardBehindDriver::instr_erases() const {
  std::lock_guard lock(mutex_);
  return instr_erases_;
}

// Called by Take with mutex_ held. A replacement wins over tampering when a tag has both, and an
// answer that is not a frame passes unchanged, without reaching alter_.
Bytes BoardBehindDriver::Altered(const Bytes& request, const Bytes& answer) const {
  if (!IsFrame(answer)) return answer;
  const uint16_t tag = link::PacketTag(answer.data());
  Bytes out = answer;
  if (auto it = replaced_.find(tag); it != replaced_.end()) {
    out = it->second;
  } else if (tampered_.count(tag)) {
    Bytes payload = PayloadOf(answer);
    // Flips the lowest bit, so 0x12 becomes 0x13; a payload of two bytes or fewer has no such byte
    // and stays as it is.
    if (payload.size() > kTamperedPayloadByte) payload[kTamperedPayloadByte] ^= 0x01;
    out = Packet(answer[link::kOffsetCommand], tag, payload);
  }
  return alter_ && !out.empty() ? alter_(request, out) : out;
}

void BoardBehindDriver::Take(const Bytes& taken, ScriptedDriver& driver) {
  // Held through alter_ and Arrive as well. The mutex is not recursive, so an Alter must not call
  // this object's locking methods.
  std::lock_guard lock(mutex_);
  // Counted from the request, before the board runs, so a dropped or altered answer does not
  // change the count.
  if (ErasesInstrFlash(taken)) ++instr_erases_;
  std::vector<emu::Emission> out;
  board_.Feed(taken.data(), taken.size(), out);
  for (const emu::Emission& emission : out) {
    const Bytes answer = Altered(taken, emission.bytes);
    if (!answer.empty()) driver.Arrive(answer, emission.delay_ms);
  }
}

}  // namespace velto::testing
