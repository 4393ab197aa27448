// PutPacket on one thread while another sets time-outs and reads: every answer arrives once, in
// order (run under TSan in the thread-sanitizer build).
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

}  // namespace
}  // namespace velto::testing
