// The parser under arbitrary input: it never reads past what it was given, never stalls on
// garbage, and answers the next valid packet behind any noise.
#include <gtest/gtest.h>

#include <random>

#include "emu/board.h"
#include "link/packet.h"

namespace velto::emu {
namespace {

std::vector<uint8_t> Version(uint16_t tag) {
  std::vector<uint8_t> packet(8);
  link::BuildTaggedPacket(packet.data(), 0x80, tag, nullptr, 0);
  return packet;
}

bool EndsWithVersionAnswer(const std::vector<Emission>& out, uint16_t tag) {
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    const auto& b = it->bytes;
    if (b.size() == 11 && b[1] == 0xC0 && link::PacketTag(b.data()) == tag) return true;
  }
  return false;
}

TEST(BoardParser, RandomNoiseThenAValidPacketIsAnswered) {
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    Board board;
    std::vector<uint8_t> noise(random() % 400);
    for (auto& byte : noise) byte = static_cast<uint8_t>(random());
    std::vector<Emission> out;
    board.Feed(noise.data(), noise.size(), out);
    // A frame cut short inside the noise may still be waiting: enough filler completes any of them.
    std::vector<uint8_t> filler(300, 0x00);
    board.Feed(filler.data(), filler.size(), out);
    std::vector<uint8_t> packet = Version(static_cast<uint16_t>(round + 1));
    board.Feed(packet.data(), packet.size(), out);
    EXPECT_TRUE(EndsWithVersionAnswer(out, static_cast<uint16_t>(round + 1))) << round;
    EXPECT_EQ(board.pending_input(), 0u);
  }
}

TEST(BoardParser, EveryAnswerIsAValidPacket) {
  std::mt19937 random(99);
  Board board;
  std::vector<Emission> out;
  for (int i = 0; i < 2000; ++i) {
    // Valid frames with random command and payload: whatever they ask, the answer is a valid frame.
    uint8_t payload[120];
    int n = static_cast<int>(random() % 8);
    for (int k = 0; k < n; ++k) payload[k] = static_cast<uint8_t>(random());
    std::vector<uint8_t> packet(n + 8);
    link::BuildTaggedPacket(packet.data(), static_cast<int>(random() % 256), static_cast<uint16_t>(i), payload, n);
    board.Feed(packet.data(), packet.size(), out);
  }
  for (Emission& e : out) {
    ASSERT_GE(e.bytes.size(), 8u);
    EXPECT_EQ(link::ValidatePacket(e.bytes.data()), link::kPacketValid);
  }
}

}  // namespace
}  // namespace velto::emu
