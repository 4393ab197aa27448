// Fuzzes the emulator's packet parser. One board takes the input in one piece, a second in chunks
// of a size the first byte chooses: how the bytes are cut must not change what the adapter does
// (same answers, same modelled time, same input left over). Optionally a fault list taken from the
// input is armed on both (exploring the fault syntax too); without faults every answer must be a
// valid packet of at most 101 payload bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/board.h"
#include "fuzz/fuzz_support.h"
#include "link/packet.h"
#include "link/wire.h"

namespace {

namespace link = velto::link;

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "emu_parser_fuzz", what); }

std::vector<uint8_t> Joined(const std::vector<velto::emu::Emission>& out) {
  std::vector<uint8_t> bytes;
  for (const auto& e : out) bytes.insert(bytes.end(), e.bytes.begin(), e.bytes.end());
  return bytes;
}

void CheckAnswers(std::vector<uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    Check(bytes.size() - at >= static_cast<size_t>(link::kPacketOverhead), "a cut answer");
    uint8_t* packet = bytes.data() + at;
    Check(packet[link::kOffsetLength] <= link::kMaxAnswerPayload, "an answer too long for the host");
    const size_t length = packet[link::kOffsetLength] + static_cast<size_t>(link::kPacketOverhead);
    Check(bytes.size() - at >= length, "a cut answer");
    Check(link::ValidatePacket(packet) == link::kPacketValid, "an answer that does not validate");
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  std::string faults;
  if (mode & 0x80) {
    for (uint8_t c = in.Byte(); c != 0 && !in.Empty(); c = in.Byte()) faults += static_cast<char>(c);
  }
  const std::vector<uint8_t> stream = in.Rest();
  const size_t chunk = 1 + (mode & 0x3F);

  velto::emu::Board whole, cut;
  bool armed = false;
  if (!faults.empty()) {
    armed = whole.faults().Arm(faults);
    Check(cut.faults().Arm(faults) == armed, "one fault text parsed two ways");
  }
  std::vector<velto::emu::Emission> out_whole, out_cut;
  whole.Feed(stream.data(), stream.size(), out_whole);
  for (size_t at = 0; at < stream.size(); at += chunk) {
    cut.Feed(stream.data() + at, std::min(chunk, stream.size() - at), out_cut);
  }

  const std::vector<uint8_t> answers = Joined(out_whole);
  Check(answers == Joined(out_cut), "the cut stream was answered differently");
  Check(whole.adapter_time() == cut.adapter_time() && whole.link_time() == cut.link_time(),
        "the cut stream took another modelled time");
  Check(whole.pending_input() == cut.pending_input(), "the cut stream left other input over");
  Check(whole.pending_input() < stream.size() + 1, "more input pending than was given");
  if (!armed) CheckAnswers(answers);
  return 0;
}
