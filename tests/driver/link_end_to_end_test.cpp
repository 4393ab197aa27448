// The link layer through the real driver library: the loader's device-type read.
#include "tests/driver/emu_session.h"

#include "driver/install.h"
#include "link/result_codes.h"
#include "link/target_io.h"
#include "link/transaction.h"
#include "platform/clock.h"

namespace velto::testing {
namespace {

class LinkThroughDriver : public ::testing::Test {
 protected:
  void SetUp() override { driver::InstallAsDefault(); }
  void TearDown() override { link::CurrentDriver().CloseDevice(); }
};

TEST_F(LinkThroughDriver, ReadTargetWordReadsTheDeviceType) {
  ASSERT_EQ(link::CurrentDriver().OpenDevice("emu?scale=0"), VELTOUSB_OK);
  driver::OpenEmulatedBoard()->chip().set_device_type(0x0105);
  uint16_t word = 0;
  EXPECT_EQ(link::ReadTargetWord(0x0D, word, link::kTargetAddr), link::rc::kOk);
  EXPECT_EQ(word, 0x0105);
}

TEST_F(LinkThroughDriver, AdapterErrorsReachTheResultCodes) {
  struct Case {
    const char* faults;
    int expected;
  };
  // @1 counts answers: the delay before the read has none, so the read's answer is the first.
  const Case cases[] = {
      {"error:0x93@1", link::rc::kAdapterStatus1},
      {"error:0x91@1", link::rc::kAdapterCode91},
      {"error:0x94@1", link::rc::kAdapterCode92},
      {"error:0x95@1", link::rc::kAdapterCode95},
      {"m:0x85@1", link::rc::kWrongAnswer},  // an 'M' answer is not an error answer for a single read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    std::string name = std::string("emu?scale=0&faults=") + c.faults;
    ASSERT_EQ(link::CurrentDriver().OpenDevice(name.c_str()), VELTOUSB_OK);
    uint16_t word = 0x5555;
    EXPECT_EQ(link::ReadTargetWord(0x0D, word, link::kTargetAddr), c.expected);
    link::CurrentDriver().CloseDevice();
  }
}

TEST_F(LinkThroughDriver, ADroppedAnswerTimesOutOnTheVirtualClock) {
  platform::VirtualClock clock;
  platform::ScopedClock use(clock);
  ASSERT_EQ(link::CurrentDriver().OpenDevice("emu?scale=0&faults=drop@1"), VELTOUSB_OK);
  uint16_t word = 0x5555;
  EXPECT_EQ(link::ReadTargetWord(0x0D, word, link::kTargetAddr), link::rc::kNoAnswer);
  EXPECT_EQ(word, 0);
  EXPECT_GE(clock.TickMs() - 1000, 500u);  // the whole budget went by on the virtual clock
}

TEST_F(LinkThroughDriver, AMissingDelayAfterEraseShowsUpAsBusy) {
  ASSERT_EQ(link::CurrentDriver().OpenDevice("emu?scale=0"), VELTOUSB_OK);
  const uint8_t erase[] = {0x17, 0x07, 0xDE, 0x83};
  ASSERT_EQ(link::WriteRequest(link::cmd::kSmbWriteWord, erase), link::rc::kOk);
  uint16_t word = 0;
  // ReadTargetWord's own 13-unit delay is far short of the erase time.
  EXPECT_EQ(link::ReadTargetWord(0x0D, word, link::kTargetAddr), link::rc::kAdapterCode92);
}

}  // namespace
}  // namespace velto::testing
