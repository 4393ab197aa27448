// The request builders against their payload bytes, the block requests' capacity, and the
// transactions on a request that did not fit.
#include "link/requests.h"

#include <gtest/gtest.h>

#include <string>

#include "link/result_codes.h"
#include "tests/support/scripted_driver.h"

namespace velto::link {
namespace {

using testing::Bytes;
using testing::ScriptedDriver;
using testing::ToHex;

// The builders turn their arguments into a Request, a command with its payload bytes and their
// length. Those that take caller data return a result that tests false when the data does not fit.
// WriteRequest and RequestAnswer accept that result as it is and answer kTooLong, so a caller can
// pass it on unchecked, while SendTaggedRequest wants the request itself.
TEST(Requests, EachKindLaysOutTargetCommandThenWhatItCarries) {
  const Bytes data = {0xD1, 0xD2};
  struct Case {
    const char* name;
    Request request;
    uint8_t command;
    // Block writes put the data count ahead of the data, and an empty block still sends its count:
    // 17 05 00. The write-then-read has two counts, first the bytes to write and then the bytes to
    // read: 02 07.
    const char* payload;
  } cases[] = {
      {"read word", SmbReadWord(0x16, 0x0D), cmd::kSmbReadWord, "16 0D"},
      {"write word, low byte first", SmbWriteWord(0x17, 0x09, 0x4020), cmd::kSmbWriteWord, "17 09 20 40"},
      {"send command", SmbSendCommand(0x16, 0x44), cmd::kSmbSendCommand, "16 44"},
      {"read block", SmbReadBlock(0x17, 0x0C), cmd::kSmbReadBlock, "17 0C"},
      {"write block", *SmbWriteBlock(0x17, 0x00, data), cmd::kSmbWriteBlock, "17 00 02 D1 D2"},
      {"I2C read block", I2cReadBlock(0xA0, 0x10, 8), cmd::kI2cReadBlock, "A0 10 08"},
      {"I2C write block", *I2cWriteBlock(0xA0, 0x10, data), cmd::kI2cWriteBlock, "A0 10 02 D1 D2"},
      {"I2C-SMBus read", I2cSmbReadBlock(0x16, 0x23, 5), cmd::kI2cSmbReadBlock, "16 23 05"},
      {"I2C-SMBus read, no command", I2cSmbReadNoCmd(0x16, 5), cmd::kI2cSmbReadNoCmd, "16 05"},
      {"I2C-SMBus write", *I2cSmbWriteBlock(0x16, 0x23, data), cmd::kI2cSmbWriteBlock, "16 23 02 D1 D2"},
      {"I2C-SMBus write then read", *I2cSmbWriteRead(0x16, 0x23, 7, data), cmd::kI2cSmbWriteRead, "16 23 02 07 D1 D2"},
      {"empty block write", *SmbWriteBlock(0x17, 0x05, {}), cmd::kSmbWriteBlock, "17 05 00"},
      {"name read", NameRead(), cmd::kName, "00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request.command, c.command) << c.name;
    // The range from bytes() must end with the filled part, since spare capacity would show up as
    // extra hex.
    EXPECT_EQ(ToHex(Bytes(c.request.bytes().begin(), c.request.bytes().end())), c.payload) << c.name;
  }
}

TEST(Requests, BlockRequestsHoldATaggedPayloadAndNoMore) {
  const Bytes fits(kMaxRequestBlockData, 0x42);
  const Bytes over(kMaxRequestBlockData + 1, 0x42);
  ASSERT_TRUE(SmbWriteBlock(0x17, 0x05, fits));
  // Target, command and count take three bytes, so kMaxRequestBlockData plus 3 is exactly the
  // tagged payload limit. A larger head means lowering that constant.
  EXPECT_EQ(SmbWriteBlock(0x17, 0x05, fits)->length, kMaxTaggedPayload);
  EXPECT_FALSE(SmbWriteBlock(0x17, 0x05, over));
  EXPECT_FALSE(I2cWriteBlock(0xA0, 0, over));
  EXPECT_FALSE(I2cSmbWriteBlock(0x16, 0, over));
  // The write-then-read carries a fourth head byte, so one data byte less.
  EXPECT_FALSE(I2cSmbWriteRead(0x16, 0, 1, fits));
  EXPECT_TRUE(I2cSmbWriteRead(0x16, 0, 1, Bytes(kMaxRequestBlockData - 1, 0x42)));
}

TEST(Requests, ARequestThatDidNotFitIsRefusedWithNothingPut) {
  // The driver is given the clock's address, so the clock is declared first and destroyed last.
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  const auto refused = SmbWriteBlock(0x17, 0x05, Bytes(kMaxRequestBlockData + 1, 0));
  ReceiveBuffer answer{};
  EXPECT_EQ(WriteRequest(refused, Drain::kYes), rc::kTooLong);
  EXPECT_EQ(RequestAnswer(refused, answer::kBlock, answer, Drain::kYes), rc::kTooLong);
  // Fits the request but not a plain packet: the packet builder refuses it alike.
  EXPECT_EQ(WriteRequest(SmbWriteBlock(0x17, 0x05, Bytes(99, 0))), rc::kTooLong);
  // Three head bytes and 99 data bytes make 102, one more than a plain packet takes. None of the
  // refusals above may have reached the driver, not even those that asked for a drain.
  EXPECT_TRUE(driver.Puts().empty());
  // The largest block goes out tagged, though a plain packet would refuse it. Dereferencing is
  // allowed here because this size is known to fit.
  EXPECT_TRUE(SendTaggedRequest(*SmbWriteBlock(0x17, 0x05, Bytes(kMaxRequestBlockData, 0)), 0x1234));
  ASSERT_EQ(driver.Puts().size(), 1u);
  EXPECT_EQ(driver.Puts()[0].size(), static_cast<size_t>(kMaxTaggedPacket));
}

TEST(Requests, WordAnswerIsLowByteFirstAfterTheEcho) {
  ReceiveBuffer answer{};
  answer[kOffsetPayload] = 0x0D;
  answer[kOffsetPayload + 1] = 0x02;
  answer[kOffsetPayload + 2] = 0x81;
  // The echo at the first payload byte is skipped, then 0x02 + (0x81 << 8) = 0x8102. A high byte
  // above 0x7F would also reveal a sign extension.
  EXPECT_EQ(AnswerWord(answer), 0x8102);
}

}  // namespace
}  // namespace velto::link
