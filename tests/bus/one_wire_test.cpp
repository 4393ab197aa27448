// Single-wire writes, reads and line control: command-byte rules, the HDQ page read, statuses.
#include "bus/one_wire.h"

#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

// Drives WriteOneWire and ReadOneWire through a ScriptedDriver and checks the packets put, the
// result and the word handed back. For the HDQ kinds a high register costs two puts: a page read
// of 0xFF first, then the register with bit 7 cleared. AnswerReads supplies replies to such reads,
// so the tests that need a page read to succeed install it before the call. Writes tolerate a
// failed page read, while reads stop at it.
class OneWire : public BusTest {};

// Answers every read request with echo, data and status 0 (HDQ16: two data bytes).
void AnswerReads(ScriptedDriver& driver, uint16_t value) {
  // Byte 1 of a put is the request and byte 6 its first payload byte, which is echoed because a
  // read whose echo differs stores no value.
  driver.OnPut([value](const Bytes& put, ScriptedDriver& d) {
    uint8_t request = put[1];
    // Writes must stay unanswered: an 'A' packet waiting after a write would turn its result into
    // 10.
    if (request != 0x12 && request != 0x14 && request != 0x16 && request != 0x23) return;
    Bytes payload = {put[6], static_cast<uint8_t>(value)};
    // Low byte first: 0x1234 travels as 34 12.
    if (request == 0x14) payload.push_back(static_cast<uint8_t>(value >> 8));
    payload.push_back(0);
    d.Pending(Packet('A', 0, payload));
  });
}

// HDQ writes set bit 7 of a low register, 0x12 becoming 0x92, and clear it for a high one, 0x85
// becoming 0x05 after the page read. Register 0x7F goes out as FF with no page read, unlike in a
// read. DQ sends the command byte unchanged. The level request ignores both cmd and word, so 0x55
// and 0x66 do not show up.
TEST_F(OneWire, WritesFollowTheCommandByteRules) {
  struct {
    const char* name;
    short type, cmd, word;
    const char* puts;
  } cases[] = {
      {"hdq8", vb_HDQ8, 0x12, 0x34, "AA 13 00 00 00 02 92 34 24 55"},
      {"hdq16", vb_HDQ16, 0x0A, 0x1234, "AA 15 00 00 00 03 8A 34 12 0D 55"},
      {"hdq8_high", vb_HDQ8, 0x85, 0x34, "AA 12 00 00 00 01 FF 2A 55 | AA 13 00 00 00 02 05 34 AE 55"},
      {"hdq8_7f", vb_HDQ8, 0x7F, 0x34, "AA 13 00 00 00 02 FF 34 38 55"},
      {"dq_high", vb_DQ, 0x85, 0x34, "AA 17 00 00 00 02 85 34 6D 55"},
      {"hi_level", vb_Hi, 0x55, 0x66, "AA 1B 00 00 00 02 01 01 9B 55"},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    AnswerReads(driver, 0);
    EXPECT_EQ(WriteOneWire(c.type, c.cmd, c.word), 0) << c.name;
    EXPECT_EQ(driver.PutsHex(), c.puts) << c.name;
  }
}

TEST_F(OneWire, EveryKindWritesWithItsRequest) {
  struct {
    short type;
    Bytes packet;
  } cases[] = {
      {vb_DQ, Packet(0x17, 0, {0x05, 0x34})},
      {vb_SDQ, Packet(0x21, 0, {0x85, 0x34})},
      {vb_HDQ8_WR_ASSERT, Packet(0x1F, 0, {0x85, 0x34, 0x12})},
      {vb_DQ_Break, Packet(0x1B, 0, {0, 0})},
      {vb_HDQ_Break, Packet(0x1B, 0, {0, 1})},
      {vb_Lo, Packet(0x1B, 0, {1, 0})},
      {vb_Hi, Packet(0x1B, 0, {1, 1})},
  };
  // Runs parallel to cases, one command per row. The 0x85 belongs to SDQ, which sends it as it is,
  // without a page read.
  short cmd[] = {0x05, 0x85, 0x05, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ScriptedDriver driver(&clock_);
    // Only the assert write carries both bytes of the word, so it alone gets 0x1234; the mask
    // reduces the others to 0x34.
    EXPECT_EQ(WriteOneWire(cases[i].type, cmd[i], 0x1234 & (cases[i].type == vb_HDQ8_WR_ASSERT ? 0xFFFF : 0x34)), 0);
    EXPECT_EQ(driver.PutsHex(), ToHex(cases[i].packet)) << cases[i].type;
  }
}

TEST_F(OneWire, WriteAssertToAHighRegisterMakesTheHdq8PageRead) {
  // The page read uses request 0x12, the HDQ8 one, even though the write itself is 0x1F. Register
  // 0x90 is then sent as 0x10.
  AnswerReads(driver_, 0);
  EXPECT_EQ(WriteOneWire(vb_HDQ8_WR_ASSERT, 0x90, 0x1234), 0);
  EXPECT_EQ(driver_.PutsHex(), "AA 12 00 00 00 01 FF 2A 55 | " + ToHex(Packet(0x1F, 0, {0x10, 0x34, 0x12})));
}

TEST_F(OneWire, AFailedPageReadDoesNotStopTheWrite) {
  // HDQ16 makes its page read with its own request 0x14. The result is that of the write alone, so
  // the silence after the page read is not reported.
  EXPECT_EQ(WriteOneWire(vb_HDQ16, 0x90, 0x1234), 0);  // the page read gets no answer
  EXPECT_EQ(driver_.PutsHex(), ToHex(Packet(0x14, 0, {0xFF})) + " | " + ToHex(Packet(0x15, 0, {0x10, 0x34, 0x12})));
}

TEST_F(OneWire, LineControlNeitherWaitsNorChecks) {
  driver_.Pending(ErrorAnswer(0x91));
  // Would give 772 if line control looked for an error afterwards; 0 and an empty timeout list
  // show that nothing is read.
  driver_.ReplyToNextPut(ErrorAnswer(0x93));
  EXPECT_EQ(WriteOneWire(vb_DQ_Break, 0, 0), 0);
  EXPECT_EQ(driver_.ReceiveFlushes(), 1);  // drained before the put
  EXPECT_EQ(driver_.Timeouts().size(), 0u);
}

TEST_F(OneWire, WriteResultIsWhatCheckForErrorFinds) {
  struct {
    Bytes waiting;
    int accept;
    short result;
  } cases[] = {{ErrorAnswer(0x93), -1, 772}, {Packet('A', 0, {0}), -1, 10}, {{}, -1, 0}, {{}, 4, 2}};
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    if (!c.waiting.empty()) driver.ReplyToNextPut(c.waiting);
    if (c.accept >= 0) driver.AcceptOnPut(0, c.accept);
    EXPECT_EQ(WriteOneWire(vb_DQ, 0x05, 0x34), c.result);
  }
}

TEST_F(OneWire, KindsOutsideTheirRangeAreRefused) {
  for (short type : {9, -1}) EXPECT_EQ(WriteOneWire(type, 0, 0), 7);
  for (short type : {-1, 3, 4, 5, 6, 7, 9}) {
    short word = 0x55;
    EXPECT_EQ(ReadOneWire(type, 0, word), 7);
    // A refused kind leaves word alone, whereas a read that gets as far as its put sets it to 0
    // even if it then fails.
    EXPECT_EQ(word, 0x55);
  }
  EXPECT_TRUE(driver_.Puts().empty());
}

// DQ and the HDQ kinds set bit 7 of a low command: 0x05 becomes 0x85 and 0x7E becomes 0xFE. HDQ
// clears it after a page read, so 0x90 goes out as 0x10. 0x7F and 0xFF both end as FF and still
// take the page read, giving two identical puts.
TEST_F(OneWire, ReadsFollowTheCommandByteRules) {
  struct {
    const char* name;
    short type, cmd;
    std::vector<Bytes> puts;
  } cases[] = {
      {"dq", vb_DQ, 0x05, {Hex("AA 16 00 00 00 01 85 EF 55")}},
      {"sdq_high", vb_SDQ, 0x85, {Hex("AA 23 00 00 00 01 85 C7 55")}},
      {"hdq8_low", vb_HDQ8, 0x7E, {Packet(0x12, 0, {0xFE})}},
      {"hdq8_high", vb_HDQ8, 0x90, {Hex("AA 12 00 00 00 01 FF 2A 55"), Hex("AA 12 00 00 00 01 10 A9 55")}},
      {"hdq8_7f", vb_HDQ8, 0x7F, {Packet(0x12, 0, {0xFF}), Packet(0x12, 0, {0xFF})}},
      {"hdq8_ff", vb_HDQ8, 0xFF, {Packet(0x12, 0, {0xFF}), Packet(0x12, 0, {0xFF})}},
      {"hdq16_high", vb_HDQ16, 0x81, {Packet(0x14, 0, {0xFF}), Packet(0x14, 0, {0x01})}},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    AnswerReads(driver, 0x1234);
    short word = 0;
    EXPECT_EQ(ReadOneWire(c.type, c.cmd, word), 0) << c.name;
    EXPECT_EQ(driver.Puts(), c.puts) << c.name;
    // The 8-bit kinds are answered with the low byte only, so 0x1234 comes back as 0x34.
    EXPECT_EQ(word, c.type == vb_HDQ16 ? 0x1234 : 0x34) << c.name;
  }
}

TEST_F(OneWire, Hdq16ReadsAWordWithItsStatusAtByteThree) {
  driver_.ReplyToNextPut(Packet('A', 0, {0x85, 0x34, 0x12, 0x00}));
  short word = 0;
  EXPECT_EQ(ReadOneWire(vb_HDQ16, 0x05, word), 0);
  EXPECT_EQ(word, 0x1234);
}

// Read outcomes: the answer, the result, and nWord afterwards.
TEST_F(OneWire, ReadOutcomes) {
  struct {
    const char* name;
    Bytes reply;
    Bytes then_waiting;
    // The request is 9 bytes long, so accepting 8 leaves the put one byte short.
    int accept;
    short result;
    short word;
  } cases[] = {
      {"echo_differs", Packet('A', 0, {0x86, 0x77, 0}), {}, -1, 0, 0},
      {"status_nothing_waiting", Packet('A', 0, {0x85, 0x77, 1}), {}, -1, 0, 0},
      {"status_error_waiting", Packet('A', 0, {0x85, 0x77, 1}), ErrorAnswer(0x92), -1, 260, 0},
      {"status_other_waiting", Packet('A', 0, {0x85, 0x77, 1}), Packet('B', 0, {0}), -1, 10, 0},
      {"any_kind_is_an_answer", Packet('Z', 0, {0x85, 0x77, 0}), {}, -1, 0, 0x77},
      {"error_answer", ErrorAnswer(0x91), {}, -1, 3, 0},
      {"no_answer", {}, {}, -1, 8, 0},
      {"short_put", Packet('A', 0, {0x85, 0x77, 0}), {}, 8, 2, 0},
  };
  for (auto& c : cases) {
    ScriptedDriver driver(&clock_);
    Bytes reply = c.reply;
    reply.insert(reply.end(), c.then_waiting.begin(), c.then_waiting.end());
    if (!reply.empty()) driver.ReplyToNextPut(reply);
    if (c.accept >= 0) driver.AcceptOnPut(0, c.accept);
    // Starts nonzero so that the expected 0 proves the read cleared it.
    short word = 0x55;
    EXPECT_EQ(ReadOneWire(vb_DQ, 0x05, word), c.result) << c.name;
    EXPECT_EQ(word, c.word) << c.name;
  }
}

TEST_F(OneWire, AFailedPageReadEndsTheRead) {
  // Here the missing page-read answer is the result, and the register request is never put; a
  // write in the same position carries on.
  short word = 0x55;
  EXPECT_EQ(ReadOneWire(vb_HDQ8, 0x90, word), 8);
  EXPECT_EQ(driver_.PutsHex(), "AA 12 00 00 00 01 FF 2A 55");
  EXPECT_EQ(word, 0);  // the page read's value
}

}  // namespace
}  // namespace velto::bus::testing
