// The paced port: a full input buffer holds the putter until the adapter has worked some of it
// off; a transmit flush drops what is still queued; held answers fall due on the given clock.
#include <gtest/gtest.h>

#include <thread>

#include "emu/port.h"
#include "link/packet.h"

namespace velto::emu {
namespace {

std::vector<uint8_t> Delays(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    uint8_t packet[9];
    uint8_t units = 255;
    link::BuildPacket(packet, 0x88, 1, &units);
    bytes.insert(bytes.end(), packet, packet + 9);
  }
  return bytes;
}

Micros AdapterTime(Board& board) {
  std::lock_guard<std::mutex> lock(board.mutex());
  return board.adapter_time();
}

TEST(EmulatedPort, AFullInputBufferHoldsThePutterUntilTheAdapterCatchesUp) {
  Board board;
  EmulatedPort port(board, {.scale = 1.0, .input_capacity = 16});
  std::vector<uint8_t> bytes = Delays(4);  // 36 bytes through a 16-byte buffer
  ASSERT_EQ(port.Put(bytes.data(), static_cast<int>(bytes.size())), 36);
  // The last bytes only found room once the worker had carried out the first delay.
  EXPECT_GE(AdapterTime(board), 25500u);
  port.WaitIdle();
  EXPECT_EQ(AdapterTime(board), 4 * 25500u);
}

TEST(EmulatedPort, FlushInputDropsWhatTheAdapterHasNotCarriedOut) {
  Board board;
  EmulatedPort port(board, {.scale = 1.0});
  std::vector<uint8_t> bytes = Delays(40);  // about a second of adapter time
  ASSERT_EQ(port.Put(bytes.data(), static_cast<int>(bytes.size())), 360);
  port.FlushInput();
  port.WaitIdle();
  EXPECT_LT(AdapterTime(board), 40 * 25500u);
}

uint32_t g_fake_now = 0;
uint32_t FakeTick() { return g_fake_now; }

TEST(EmulatedPort, AHeldAnswerFallsDueOnThePortsClock) {
  Board board;
  ASSERT_TRUE(board.faults().Arm("delay:100@1"));
  g_fake_now = 5000;
  EmulatedPort port(board, {.scale = 0.0, .tick_ms = &FakeTick});
  uint8_t version[8];
  link::BuildPacket(version, 0x80, 0, nullptr);
  ASSERT_EQ(port.Put(version, 8), 8);
  ASSERT_EQ(port.Put(version, 8), 8);  // not held itself, but behind the held one
  uint8_t buffer[64];
  EXPECT_EQ(port.Read(buffer, 64), 0);
  g_fake_now += 99;
  EXPECT_EQ(port.Read(buffer, 64), 0);
  g_fake_now += 1;
  EXPECT_EQ(port.Read(buffer, 64), 22);
}

// A reader waits for as long as its caller allows: only the port's wake-ups end the waits below
// early, so a missing one shows as a test that runs into its time limit.
constexpr uint64_t kLongWaitUs = 600'000'000;

void PutVersionRequest(EmulatedPort& port) {
  uint8_t version[8];
  link::BuildPacket(version, 0x80, 0, nullptr);
  port.Put(version, 8);
}

struct WaitingReaderCase {
  const char* faults;
  int readable;  // what a read gives once the wait has ended
};

class WaitingReader : public ::testing::TestWithParam<WaitingReaderCase> {};

TEST_P(WaitingReader, IsWokenByWhatAPutOnAnotherThreadMakesReadable) {
  Board board;
  ASSERT_TRUE(board.faults().Arm(GetParam().faults));
  EmulatedPort port(board, {.scale = 0.0});
  std::thread putter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the reader start waiting
    PutVersionRequest(port);
  });
  port.WaitReadable(kLongWaitUs);
  putter.join();
  uint8_t buffer[64];
  EXPECT_EQ(port.Read(buffer, 64), GetParam().readable);
}

INSTANTIATE_TEST_SUITE_P(EmulatedPort, WaitingReader,
                         ::testing::Values(WaitingReaderCase{"", 11},
                                           // emitted held: the reader waits for its due tick itself
                                           WaitingReaderCase{"delay:30@1", 11},
                                           WaitingReaderCase{"disconnect", -1}));

}  // namespace
}  // namespace velto::emu
