// SMBus word read, word write and command send, byte for byte against the scripted driver.
#include "bus/smbus.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

class SmbusWord : public BusTest {};

// The packet is AA, command 04, three zeros, payload length 04, the payload, a check byte and 55.
// The payload holds target, command and word: 0x1234 goes out as 34 12, and target 0x117 is cut to
// 17.
TEST_F(SmbusWord, WritePutsWordLowByteFirstAndReadsNothing) {
  struct {
    short cmd, word, target;
    const char* put;
  } cases[] = {
      {0x00, 0x1234, 0x16, "AA 04 00 00 00 04 16 00 34 12 AC 55"},
      {0x00, -1, 0x16, "AA 04 00 00 00 04 16 00 FF FF 5B 55"},
      {0x00, 0x1234, 0x117, "AA 04 00 00 00 04 17 00 34 12 BA 55"},  // only the low byte of the target
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    driver.Pending(ErrorAnswer(0x91));  // a waiting answer is neither drained nor read
    EXPECT_EQ(WriteSMBusWord(c.cmd, c.word, c.target), 0);
    EXPECT_EQ(driver.PutsHex(), c.put);
    EXPECT_EQ(driver.BytesWaiting(), ErrorAnswer(0x91).size());
    EXPECT_TRUE(driver.Timeouts().empty());
  }
}

TEST_F(SmbusWord, CommandPutsTargetAndCommandOnly) {
  EXPECT_EQ(WriteSMBusCmd(0x44, 0x16), 0);
  // The target goes before the command, the reverse of the argument order.
  const Bytes expected = Packet(link::cmd::kSmbSendCommand, 0, {0x16, 0x44});
  EXPECT_EQ(driver_.PutsHex(), ToHex(expected));
}

TEST_F(SmbusWord, WritesReportAShortPut) {
  // The word packet has 12 bytes, so 11 is one short. Puts count from 0 on the shared driver, so
  // the command below is put 1.
  driver_.AcceptOnPut(0, 11);
  EXPECT_EQ(WriteSMBusWord(0, 1, 0x16), 2);
  driver_.AcceptOnPut(1, 0);
  EXPECT_EQ(WriteSMBusCmd(0, 0x16), 2);
}

TEST_F(SmbusWord, ReadTakesTheWordFromAnAAnswer) {
  struct {
    // The word comes from the second and third bytes, low byte first: 00 80 gives 0x8000, which is
    // -32768. The first byte may differ from the command asked for, as the 0x00 rows show.
    Bytes payload;
    short word;
  } cases[] = {{{0x0D, 0x34, 0x12}, 0x1234}, {{0x00, 0x00, 0x80}, -32768}, {{0x00, 0xFF, 0xFF}, -1}};
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    driver.ReplyToNextPut(Packet('A', 0, c.payload));
    short word = 7;
    EXPECT_EQ(ReadSMBusWord(0x0D, word, 0x16), 0);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(driver.PutsHex(), "AA 01 00 00 00 02 16 0D 03 55");
  }
}

TEST_F(SmbusWord, ReadDrainsAStaleAnswerFirst) {
  driver_.Pending(ErrorAnswer(0x91));
  driver_.ReplyToNextPut(Packet('A', 0, {0, 0x02, 0x01}), 3);
  short word = 0;
  EXPECT_EQ(ReadSMBusWord(0x0D, word, 0x16), 0);
  EXPECT_EQ(word, 0x0102);
  EXPECT_EQ(driver_.ReceiveFlushes(), 1);
}

// Failure codes of the read, with the word it leaves (always 0).
struct ReadFailure {
  const char* name;
  Bytes reply;  // empty: no answer at all
  int accept;   // bytes the driver takes of the put, -1 for all
  short result;
};

class SmbusWordReadFailure : public BusTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(SmbusWordReadFailure, LeavesTheWordAtZero) {
  const ReadFailure& c = GetParam();
  if (!c.reply.empty()) driver_.ReplyToNextPut(c.reply);
  if (c.accept >= 0) driver_.AcceptOnPut(0, c.accept);
  // A nonzero start value, so the zero checked below must come from the read itself.
  short word = 0x5555;
  EXPECT_EQ(ReadSMBusWord(0x0D, word, 0x16), c.result);
  EXPECT_EQ(word, 0);
}

std::vector<ReadFailure> ReadFailures() {
  std::vector<ReadFailure> cases = {
      {"short_put", Packet('A', 0, {0, 1, 2}), 9, 2},
      {"no_answer", {}, -1, 8},
      {"block_answer", Packet('B', 0, {0, 1, 2}), -1, 10},
      {"bad_crc_only", Hex("AA 41 00 00 00 03 00 01 02 00 55"), -1, 8},
  };
  // The fixed rows take indexes 0 to 3, so the adapter error rows start at 4.
  for (const ErrorCase& e : kErrorCases) cases.push_back({"error", ErrorAnswer(e.adapter_code), -1, e.result});
  return cases;
}

// Test names must be unique and the adapter rows share the name "error", so the index is appended,
// as in "error4".
INSTANTIATE_TEST_SUITE_P(Codes, SmbusWordReadFailure, ::testing::ValuesIn(ReadFailures()),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

}  // namespace
}  // namespace velto::bus::testing
