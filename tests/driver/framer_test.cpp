// Reassembly of answer packets: a frame is released whole, stray bytes at once, a frame cut short
// after the hold time as far as it got.
#include <gtest/gtest.h>

#include "driver/framer.h"
#include "tests/support/scripted_driver.h"

namespace velto::testing {
namespace {

// Takes only what the framer has released; bytes still held don't appear, and "" means that
// nothing was ready.
std::string TakeAll(driver::Framer& framer) {
  uint8_t out[300];
  int n = framer.Take(out, sizeof out);
  return ToHex(Bytes(out, out + n));
}

TEST(Framer, HoldsAFrameUntilItsLastByte) {
  driver::Framer framer;
  Bytes packet = Packet(0x41, 0x0102, {0x0D, 0x34, 0x12});
  // Stops one byte short of the end. Each push has time 0, so the hold time can't be what releases
  // the frame.
  for (size_t i = 0; i + 1 < packet.size(); ++i) {
    framer.Push(&packet[i], 1, 0);
    EXPECT_EQ(TakeAll(framer), "") << i;
  }
  framer.Push(&packet.back(), 1, 0);
  EXPECT_EQ(TakeAll(framer), ToHex(packet));
}

TEST(Framer, PassesStrayBytesThroughAsTheyCome) {
  driver::Framer framer;
  Bytes stream = Hex("00 13");
  Bytes packet = Packet(0xC0, 0, {3, 0, 7});
  // Two stray bytes and the first four of a frame arrive in one push; only the strays may come
  // out, and the frame start must wait for its rest.
  stream.insert(stream.end(), packet.begin(), packet.begin() + 4);
  framer.Push(stream.data(), static_cast<int>(stream.size()), 0);
  EXPECT_EQ(TakeAll(framer), "00 13");
  framer.Push(packet.data() + 4, static_cast<int>(packet.size() - 4), 1);
  EXPECT_EQ(TakeAll(framer), ToHex(packet));
}

TEST(Framer, ReleasesACutFrameAfterTheHoldTime) {
  driver::Framer framer;
  Bytes cut = Hex("AA 41 00 00");
  framer.Push(cut.data(), 4, 100);
  // Checks both sides of the limit: one millisecond before the hold time the bytes stay, and
  // exactly at it they are released.
  framer.Expire(100 + driver::kFrameHoldMs - 1);
  EXPECT_EQ(TakeAll(framer), "");
  framer.Expire(100 + driver::kFrameHoldMs);
  EXPECT_EQ(TakeAll(framer), "AA 41 00 00");
}

TEST(Framer, TakesBackToBackFramesApart) {
  driver::Framer framer;
  Bytes a = Packet(0x41, 1, {1, 2, 3});
  Bytes b = Packet(0x42, 2, {});
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  framer.Push(both.data(), static_cast<int>(both.size()), 0);
  uint8_t out[64];
  // The size limit equals the first frame's 11 bytes, so the second frame has to stay queued for
  // the next Take.
  ASSERT_EQ(framer.Take(out, static_cast<int>(a.size())), static_cast<int>(a.size()));
  EXPECT_EQ(ToHex(Bytes(out, out + a.size())), ToHex(a));
  EXPECT_EQ(TakeAll(framer), ToHex(b));
}

}  // namespace
}  // namespace velto::testing
