// I2C-style blocks over the SMBus port: packets, the count positions of the answers, the length
// limits of each method, and the write-then-read into the caller's own block. The host array's
// checks are tested with every method in tests/control/array_rules_test.cpp.
#include "bus/i2c_smbus.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Checks the SMBus-port block calls byte by byte: the request each one puts, where it finds the
// count in the answer, and what it leaves in the length and the array. The two pure reads share
// one failure table, run once for each method, because they differ in answer kind and count
// position but map failures alike. The write-then-read uses a single block as both source and
// destination, so its tests also check that a failed call leaves those bytes as they were.
class I2cSmbus : public BusTest {};

// The request payload is 16 20 04: the last argument, then the command, then the wanted length. In
// the answer, byte 0 is skipped, byte 1 is the count 4, and the data follows.
TEST_F(I2cSmbus, ReadTakesItsCountFromPayloadByteOne) {
  driver_.ReplyToNextPut(Packet('N', 0, {0x00, 4, 1, 2, 3, 4}));
  VectorOut out;
  short len = 4;
  EXPECT_EQ(ReadI2CBusBlock(0x20, out, len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0D 00 00 00 03 16 20 04 90 55");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out.bytes(), Bytes({1, 2, 3, 4}));
}

TEST_F(I2cSmbus, ReadWithoutCommandTakesItsCountFromPayloadByteZero) {
  driver_.ReplyToNextPut(Packet('P', 0, {2, 0xAA, 0xBB}));
  VectorOut out;
  short len = 2;
  EXPECT_EQ(ReadI2CBusBlockNcmd(out, len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 11 00 00 00 02 16 02 FD 55");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(out.bytes(), Bytes({0xAA, 0xBB}));
}

// Failures of the two pure reads and what nLen and the array hold afterwards.
struct ReadFailure {
  const char* name;
  Bytes reply;
  int accept;
  short result;
};

// The bool picks the method: true for the read with a command, false for the one without.
class I2cSmbusReadFailure : public BusTest, public ::testing::WithParamInterface<std::tuple<bool, ReadFailure>> {};

TEST_P(I2cSmbusReadFailure, OutParameters) {
  auto [with_command, c] = GetParam();
  Bytes reply = c.reply;
  // Only an 'N' answer is converted. Error answers and the 'O' packet go to both methods
  // unchanged, so 'O' stays the wrong kind for each.
  if (!with_command && !reply.empty() && reply[1] == 'N') {
    // The same answer in 'P' form: count at payload byte 0.
    Bytes payload(reply.begin() + 7, reply.end() - 2);
    // The slice dropped six header bytes, the first payload byte and the two closing bytes, so {0,
    // 2, 1, 2} becomes {2, 1, 2}.
    reply = Packet('P', 0, payload);
  }
  if (!reply.empty()) driver_.ReplyToNextPut(reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  VectorOut out;
  short len = 4;
  short result = with_command ? ReadI2CBusBlock(0x20, out, len, 0x16) : ReadI2CBusBlockNcmd(out, len, 0x16);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(len, 4);
  EXPECT_TRUE(out.bytes().empty());
}

std::vector<ReadFailure> ReadFailures() {
  // The short put has a good answer queued, so its result 2 can come only from the put itself.
  std::vector<ReadFailure> cases = {
      {"short_put", Packet('N', 0, {0, 2, 1, 2}), 2, 2},
      {"no_answer", {}, -1, 8},
      {"wrong_kind", Packet('O', 0, {0, 2, 1, 2}), -1, 10},
  };
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, e.result});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, I2cSmbusReadFailure,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(ReadFailures())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "cmd_" : "ncmd_") + std::get<1>(info.param).name +
                                  std::to_string(info.index);
                         });

// The stale error answer would map to 3 if it were taken as the reply. It is flushed before the
// put, and the write returns 0.
TEST_F(I2cSmbus, WritePutsAfterADrain) {
  driver_.Pending(ErrorAnswer(0x91));
  EXPECT_EQ(WriteI2CBusBlock(0x44, Bytes{0x01, 0x02}, 2, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0E 00 00 00 05 16 44 02 01 02 C4 55");
  EXPECT_EQ(driver_.ReceiveFlushes(), 1);
}

// The payload carries write count 2, read count 3 and just the first two block bytes, 09 08. The
// answer then replaces all three, including the 7 that was never sent.
TEST_F(I2cSmbus, WriteReadOverwritesTheWrittenBytes) {
  Bytes bytes = {9, 8, 7};
  SpanInOut block(bytes);
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 3, 5, 6, 7}));
  short len = -1;
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 2, 3, block, len, 0x16), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 0F 00 00 00 06 16 44 02 03 09 08 52 55");
  EXPECT_EQ(len, 3);
  EXPECT_EQ(bytes, Bytes({5, 6, 7}));
}

// Only the write size is checked against the array; a read size of 5 on two bytes is accepted. The
// returned length can therefore exceed the array, and a caller must not use it alone as an index
// bound.
TEST_F(I2cSmbus, WriteReadNeverWritesPastTheArray) {
  Bytes bytes = {9, 8};
  SpanInOut block(bytes);
  driver_.ReplyToNextPut(Packet('O', 0, {0x00, 5, 1, 2, 3, 4, 5}));
  short len = -1;
  EXPECT_EQ(WriteReadI2CBusBlock(0x44, 1, 5, block, len, 0x16), 0);
  EXPECT_EQ(len, 5);                     // how many came
  EXPECT_EQ(bytes, Bytes({1, 2}));       // cut at its end
}

TEST_F(I2cSmbus, WriteShortPutGivesTwo) {
  driver_.AcceptOnPut(0, 1);
  EXPECT_EQ(WriteI2CBusBlock(0x44, Bytes(4, 0xEE), 4, 0x16), 2);
}

// Failures of the write-then-read; nLen and the block's bytes afterwards.
TEST_F(I2cSmbus, WriteReadFailures) {
  const Bytes answer = Packet('O', 0, {0, 2, 5, 6});
  // Result 5 occurs twice: for a write size above the array, before any put, and for adapter code
  // 0x95, after one. The check on the puts tells them apart.
  struct {
    const char* name;
    size_t bytes;
    short wr_size;
    Bytes reply;
    int accept;
    short result;
  } cases[] = {
      {"array_shorter", 5, 10, {}, -1, 5},
      {"too_long", 200, 98, {}, -1, 9},
      {"negative", 5, -1, {}, -1, 9},
      {"short_put", 4, 2, answer, 3, 2},
      {"no_answer", 4, 2, {}, -1, 8},
      {"wrong_kind", 4, 2, Packet('N', 0, {0, 2, 5, 6}), -1, 10},
      {"error", 4, 2, ErrorAnswer(0x95), -1, 5},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    if (!c.reply.empty()) driver.ReplyToNextPut(c.reply);
    if (c.accept >= 0) driver.AcceptOnPut(0, c.accept);
    Bytes bytes(c.bytes, 0xEE);
    SpanInOut block(bytes);
    // No queued answer means a refusal up front, except for result 8, where the packet was put and
    // nothing came back.
    bool refused_before_put = c.reply.empty() && c.result != 8;
    short len = -3;
    EXPECT_EQ(WriteReadI2CBusBlock(0x44, c.wr_size, 2, block, len, 0x16), c.result) << c.name;
    EXPECT_EQ(len, -3) << c.name;
    EXPECT_EQ(bytes, Bytes(c.bytes, 0xEE)) << c.name;
    EXPECT_EQ(driver.Puts().empty(), refused_before_put) << c.name;
  }
}

}  // namespace
}  // namespace velto::bus::testing
