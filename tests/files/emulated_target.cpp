// The emulated target of the loader tests.
#include "tests/files/emulated_target.h"

#include <algorithm>
#include <cstddef>

#include "link/packet.h"
#include "link/wire.h"
#include "target/target_commands.h"

namespace velto::files::testing {
namespace {

using velto::testing::Bytes;

// Filters what the emulated board sends back. The constructor hooks Answer() into the board, which
// hands it each request together with the board's own answer; Answer() then withholds that answer,
// shortens it or returns it as it came. The switches it goes by, `answer` and word_answer_bytes,
// are inherited members looked up on every request, so a test can change them between reads.
constexpr size_t kBlockCountByte = 1;  // echo, count, data, status
constexpr size_t kBlockDataStart = 2;

bool IsRead(const Bytes& request) {
  const uint8_t command = request[link::kOffsetCommand];
  return command == link::cmd::kSmbReadWord || command == link::cmd::kSmbReadBlock;
}

bool IsWordRead(const Bytes& request) {
  return request[link::kOffsetCommand] == link::cmd::kSmbReadBlock &&
         request[link::kOffsetPayload + 1] == target::ReadInstrWord;
}

// A block answer carrying only the first `count` of its data bytes.
Bytes CutBlock(const Bytes& answer, int count) {
  Bytes payload = velto::testing::PayloadOf(answer);
  if (payload.size() <= kBlockDataStart) return answer;
  const size_t data = payload[kBlockCountByte];
  const size_t kept = std::min(data, static_cast<size_t>(count));
  // With 32 data bytes and a count of 4, indexes 6 to 33 go and the status byte moves from 34 to
  // 6.
  payload.erase(payload.begin() + static_cast<std::ptrdiff_t>(kBlockDataStart + kept),
                payload.begin() + static_cast<std::ptrdiff_t>(kBlockDataStart + data));
  payload[kBlockCountByte] = static_cast<uint8_t>(kept);
  // The packet is built anew around the shorter payload, under the command and tag of the original
  // answer.
  return velto::testing::Packet(answer[link::kOffsetCommand], link::PacketTag(answer.data()), payload);
}

}  // namespace

EmulatedTarget::EmulatedTarget(uint16_t device_type) {
  chip().set_device_type(device_type);
  board_.AlterAnswers([this](const Bytes& request, const Bytes& answer) { return Answer(request, answer); });
}

Bytes EmulatedTarget::Answer(const Bytes& request, const Bytes& answer) {
  if (!this->answer) return {};
  // The size test has to come first, since IsRead() indexes the command byte.
  if (request.size() < static_cast<size_t>(link::kPacketOverhead) || !IsRead(request)) return answer;
  ++reads_;
  return IsWordRead(request) && word_answer_bytes >= 0 ? CutBlock(answer, word_answer_bytes) : answer;
}

}  // namespace velto::files::testing
