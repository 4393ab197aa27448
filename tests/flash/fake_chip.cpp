// The fake flash-mode chip of the engine tests.
#include "tests/flash/fake_chip.h"

#include "target/target_commands.h"
#include "link/packet.h"
#include "link/wire.h"

namespace velto::flash::testing {
namespace {
// Address of data[0]; a latched address becomes an array offset by subtracting this.
constexpr uint16_t kDataFlashStart = 0x4000;
}

// The hook captures this, so the chip must stay at one address for as long as the driver can still
// receive puts.
FakeChip::FakeChip(velto::testing::ScriptedDriver& driver) {
  instr.fill(target::kErasedInstrWord);
  data.fill(0xFF);
  driver.OnPut([this](const Bytes& put, velto::testing::ScriptedDriver& d) { Handle(put, d); });
}

// One fault is held per tag and is not used up: a second call replaces it, and each answer to that
// tag is altered.
void FakeChip::SetFault(uint16_t tag, Fault fault, const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  faults_[tag] = {fault, bytes};
}

int FakeChip::instr_erases() const {
  std::lock_guard lock(mutex_);
  return instr_erases_;
}

// Reads faults_ without locking, so the caller must hold mutex_. An empty result means that
// nothing is to arrive.
Bytes FakeChip::Answer(uint8_t kind, uint16_t tag, Bytes payload) {
  auto it = faults_.find(tag);
  if (it == faults_.end()) return velto::testing::Packet(kind, tag, payload);
  switch (it->second.first) {
    case Fault::kDrop: return {};
    case Fault::kReplace: return it->second.second;
    // In a block answer index 2 follows echo and count, so a row sum is off by one. A word answer
    // has no count: there it is the high byte, and the sum is off by 256.
    case Fault::kTamper: payload[2] ^= 0x01; return velto::testing::Packet(kind, tag, payload);
    case Fault::kNone: break;
  }
  return velto::testing::Packet(kind, tag, payload);
}

void FakeChip::Handle(const Bytes& put, velto::testing::ScriptedDriver& driver) {
  if (put.size() < 8) return;
  std::lock_guard lock(mutex_);
  const uint8_t command = put[link::kOffsetCommand];
  const uint16_t tag = link::PacketTag(put.data());
  const uint8_t* p = put.data() + link::kOffsetPayload;  // target, SMBus command, ...
  Bytes answer;
  if (command == link::cmd::kSmbWriteWord) {
    // Low byte first: DE 83 gives 0x83DE.
    const uint16_t word = static_cast<uint16_t>(p[2] | (p[3] << 8));
    if (p[1] == target::EraseInstrFlash) ++instr_erases_, instr.fill(target::kErasedInstrWord);
    if (p[1] == target::EraseDataFlash) data.fill(0xFF);
    // 64 rows of 32 bytes; word 0x201 clears offsets 32 to 63, and words outside the range change
    // nothing.
    if (p[1] == target::EraseDataFlashRow && word >= 0x200 && word < 0x240) {
      std::fill_n(data.begin() + (word - 0x200) * 32, 32, 0xFF);
    }
    if (p[1] == target::SetDataFlashAddr) df_address_ = word;
  } else if (command == link::cmd::kSmbWriteBlock) {
    const uint8_t* d = p + 3;
    if (p[1] == target::ProgramInstrRow) {
      const int row = d[0] | (d[1] << 8);
      for (int k = 0; k < 32 && (row + 1) * 32 <= static_cast<int>(instr.size()); ++k) {  // rows past the chip: lost
        const uint8_t* w = d + 2 + 3 * k;
        // Programming only clears bits, so a row written twice without an erase holds the AND of
        // both and its sum shows it.
        instr[row * 32 + k] &= static_cast<uint32_t>(w[0] | (w[1] << 8) | (w[2] << 16)) & target::kInstrWordMask;
      }
    }
    if (p[1] == target::SelectInstrRow) selected_row_ = d[0] | (d[1] << 8);
    if (p[1] == target::ProgramDataFlashRow) {
      for (int i = 0; i < 32; ++i) data[(d[0] * 32 + i) % data.size()] &= d[1 + i];
    }
  } else if (command == link::cmd::kSmbReadWord && p[1] == target::ReadDataFlashSum) {
    // With 64 reserved, the first 1984 bytes count. All at 0xFF they add up to 0x7B840, of which
    // the low 16 bits, 0xB840, are sent.
    uint32_t sum = 0;
    for (size_t i = 0; i + reserved < data.size(); ++i) sum += data[i];
    answer = Answer(link::answer::kWord, tag, {0x00, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)});
  } else if (command == link::cmd::kSmbReadBlock) {
    Bytes payload{0x00};
    payload.reserve(2 + 96 + 1);  // echo, count, the longest row, status
    if (p[1] == target::ReadInstrRowSum) {
      uint32_t sum = 0;
      for (int k = 0; k < 32; ++k) sum += InstrWord(selected_row_, k);
      payload.insert(payload.end(), {4, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                                     static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)});
    } else if (p[1] == target::ReadInstrRow) {
      payload.push_back(96);
      for (int k = 0; k < 32; ++k) {
        uint32_t w = InstrWord(selected_row_, k);
        payload.insert(payload.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)});
      }
    } else if (p[1] == target::ReadDataFlashRow) {
      payload.push_back(32);
      // The mask wraps a row past the end: 0x4800 reads offset 0. Addresses must be multiples of
      // 32, or the copy could run over the end of data.
      const int offset = (df_address_ - kDataFlashStart) & 0x7FF;
      payload.insert(payload.end(), data.begin() + offset, data.begin() + offset + 32);
    }
    payload.push_back(0x00);  // status
    answer = Answer(link::answer::kBlock, tag, payload);
  }
  if (!answer.empty()) driver.Arrive(answer, 0);
}

}  // namespace velto::flash::testing
