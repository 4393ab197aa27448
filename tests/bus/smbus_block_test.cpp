// SMBus block write and read: packets, length limits and the bytes of the output block. The host
// array's checks and its output preparation are tested with every method in
// tests/control/array_rules_test.cpp.
#include "bus/smbus_block.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Tests WriteSMBusBlock and ReadSMBusBlock against a ScriptedDriver, using HostVariant for the
// caller's arrays. The write tests compare packet bytes and check that bad arguments put nothing.
// The read tests script a 'B' answer and look at three things together: the result, the length and
// the array. The length is set before the array is filled, so a late failure can leave a new
// length beside old elements.
class SmbusBlockWrite : public BusTest {};

TEST_F(SmbusBlockWrite, PutsTargetCommandCountAndData) {
  driver_.Pending(ErrorAnswer(0x91));  // not drained: the write reads nothing
  EXPECT_EQ(WriteSMBusBlock(0x44, Bytes{0x01, 0x02}, 2, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 05 00 00 00 05 16 44 02 01 02 35 55");
  EXPECT_EQ(driver_.ReceiveFlushes(), 0);
  EXPECT_EQ(driver_.BytesWaiting(), ErrorAnswer(0x91).size());
}

TEST_F(SmbusBlockWrite, LengthZeroPutsAnEmptyBlock) {
  EXPECT_EQ(WriteSMBusBlock(0x44, Bytes{0x01, 0x02}, 0, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 05 00 00 00 03 16 44 00 B5 55");
}

TEST_F(SmbusBlockWrite, NinetyEightBytesMakeTheLargestPacket) {
  EXPECT_EQ(WriteSMBusBlock(0x44, Bytes(100, 0xEE), 98, 0x16), 0);
  ASSERT_EQ(driver_.Puts().size(), 1u);
  EXPECT_EQ(driver_.Puts()[0].size(), 109u);
}

TEST_F(SmbusBlockWrite, LargeArrayIsNotMistakenForAShortOne) {
  const Bytes block(65536 + 2, 0xEE);  // its count would read as 2 in 16 bits
  EXPECT_EQ(WriteSMBusBlock(0x44, block, 10, 0x16), 0);
  EXPECT_EQ(driver_.Puts()[0].size(), 21u);
}

TEST_F(SmbusBlockWrite, ShortPutGivesTwo) {
  driver_.AcceptOnPut(0, 5);
  EXPECT_EQ(WriteSMBusBlock(0x44, Bytes(4, 0xEE), 4, 0x16), 2);
}

class SmbusBlockRead : public BusTest {};

TEST_F(SmbusBlockRead, AnswerBytesFillANewArray) {
  driver_.ReplyToNextPut(Packet('B', 0, {0x44, 3, 0x0A, 0x0B, 0x0C}));
  VectorOut out;
  short len = -1;
  EXPECT_EQ(ReadSMBusBlock(0x44, out, len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 02 00 00 00 02 16 44 9D 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(out.bytes(), Hex("0A 0B 0C"));
}

TEST_F(SmbusBlockRead, CountZeroMakesAnEmptyBlock) {
  driver_.ReplyToNextPut(Packet('B', 0, {0x44, 0}));
  VectorOut out;
  short len = -1;
  EXPECT_EQ(ReadSMBusBlock(0x44, out, len, 0x16), 0);
  EXPECT_EQ(len, 0);
  EXPECT_TRUE(out.bytes().empty());
}

TEST_F(SmbusBlockRead, CountBeyondTheAnswerReadsZerosNotItsTail) {
  // A corrupt long packet first leaves its bytes in the receive buffer; the valid answer after it
  // is short and claims six bytes.
  Bytes corrupt = Packet('B', 0, Bytes(40, 0x77));
  corrupt[corrupt.size() - 2] ^= 0xFF;
  Bytes reply = corrupt;
  Bytes answer = Packet('B', 0, {0x44, 6, 0x0A, 0x0B});
  reply.insert(reply.end(), answer.begin(), answer.end());
  driver_.ReplyToNextPut(reply);
  VectorOut out;
  short len = 0;
  EXPECT_EQ(ReadSMBusBlock(0x44, out, len, 0x16), 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(out.bytes(), Hex("0A 0B 00 00 00 00"));
}

// Failures: nLen and the output are untouched.
struct ReadFailure {
  const char* name;
  Bytes reply;
  int accept;
  short result;
};

class SmbusBlockReadFailure : public BusTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(SmbusBlockReadFailure, OutParametersAreUntouched) {
  const ReadFailure& c = GetParam();
  if (!c.reply.empty()) driver_.ReplyToNextPut(c.reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  VectorOut out;
  ASSERT_EQ(out.Make(4), 0);
  short len = -1;
  EXPECT_EQ(ReadSMBusBlock(0x44, out, len, 0x16), c.result);
  EXPECT_EQ(len, -1);
  EXPECT_EQ(out.bytes(), Bytes(4, 0));
}

std::vector<ReadFailure> ReadFailures() {
  const Bytes answer = Packet('B', 0, {0x44, 3, 0x0A, 0x0B, 0x0C});
  std::vector<ReadFailure> cases = {
      {"short_put", answer, 3, 2},
      {"no_answer", {}, -1, 8},
      {"word_answer", Packet('A', 0, {0, 1, 2}), -1, 10},
  };
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, e.result});
  return cases;
}

// Cases from kErrorCases share the name "error"; the index makes each test name unique.
INSTANTIATE_TEST_SUITE_P(Codes, SmbusBlockReadFailure, ::testing::ValuesIn(ReadFailures()),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

}  // namespace
}  // namespace velto::bus::testing
