// PutPacket on one thread while another sets time-outs and reads: every answer arrives once, in
// order; and a close while another thread puts or waits in a get (run under TSan and ASan).
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/driver/emu_session.h"

namespace velto::testing {
namespace {

void PutAndReadOnTwoThreads(const std::string& board_name) {
  ASSERT_EQ(::OpenDevice(board_name.c_str()), VELTOUSB_OK);
  constexpr int kRequests = 300;
  std::vector<uint16_t> tags;
  std::thread reader([&] {
    while (static_cast<int>(tags.size()) < kRequests) {
      std::optional<Answer> a = Receive(500);
      if (!a) break;
      tags.push_back(a->tag);
    }
  });
  for (int i = 1; i <= kRequests; ++i) {
    Bytes request = Request(link::cmd::kSmbReadWord, static_cast<uint16_t>(i), {0x16, 0x09});
    ASSERT_EQ(Put(request), static_cast<int>(request.size()));
    if (i % 50 == 0) Put(Request(link::cmd::kDelay, 0, {10}));
  }
  reader.join();
  ASSERT_EQ(static_cast<int>(tags.size()), kRequests);
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(tags[i], i + 1);
  ::CloseDevice();
}

TEST(DriverThreads, PutOnOneThreadGetOnAnotherAtScale0) { PutAndReadOnTwoThreads("emu?scale=0"); }

// At a fast nonzero scale the adapter runs on its own worker behind the bounded input buffer.
TEST(DriverThreads, PutOnOneThreadGetOnAnotherWithTheAdapterWorker) { PutAndReadOnTwoThreads("emu?scale=0.01"); }

// The transport may only go once the calls using it have left: each case has one thread in the
// middle of puts or of a get while another closes the device.
enum class Busy { kPutting, kGetting };

class CloseWhile : public ::testing::TestWithParam<Busy> {};

TEST_P(CloseWhile, AnotherThreadUsesTheDevice) {
  ASSERT_EQ(::OpenDevice("emu?scale=0"), VELTOUSB_OK);
  std::atomic<bool> started{false};
  std::thread user([&] {
    const Bytes request = Request(link::cmd::kSmbReadWord, 1, {0x16, 0x09});
    if (GetParam() == Busy::kGetting) {
      ::SetTimeout(0, 300);
      uint8_t byte = 0;
      started = true;
      EXPECT_LE(::GetPacket(0, 1, &byte), 0);  // nothing was asked for: a time-out, or closed
      return;
    }
    started = true;
    while (Put(request) > 0) {
      ::FlushTransmitBuffer(0, 0);
      ::FlushReceiveBuffer(0, 0);
    }
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(::CloseDevice(), VELTOUSB_OK);
  user.join();
  uint8_t byte = 0;
  EXPECT_EQ(::GetPacket(0, 1, &byte), -1);
  EXPECT_EQ(::PutPacket(0, 1, &byte), 0);
}

INSTANTIATE_TEST_SUITE_P(DriverThreads, CloseWhile, ::testing::Values(Busy::kPutting, Busy::kGetting));

}  // namespace
}  // namespace velto::testing
