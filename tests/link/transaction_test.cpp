// ReceivePacket, the two error maps, DrainPendingAnswer, CheckForError and the shared transactions,
// all under the virtual clock.
#include "link/transaction.h"

#include <gtest/gtest.h>

#include "link/packet.h"
#include "link/result_codes.h"
#include "link/target_io.h"
#include "tests/support/scripted_driver.h"

namespace velto::link {
namespace {

using testing::Bytes;
using testing::ErrorAnswer;
using testing::Hex;
using testing::Packet;
using testing::ScriptedDriver;

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// These tests script the driver's bytes and arrival times, then check results, timeouts and ticks
// on a clock that moves only when code waits on it. ReceivePacket finds a start byte, reads the
// rest and validates it, going on with the search after an invalid packet. The request functions
// build on that: drain if asked, put, receive, then turn an error or a wrong kind of answer into a
// result code. The target reads and writes sit on top of them.
class Receive : public ::testing::Test {
 protected:
  // Declared before driver_, which holds its address. It starts at tick 1000, which is why elapsed
  // times below subtract 1000.
  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
  ReceiveBuffer buffer_{};
};

TEST_F(Receive, StrayBytesDoNotShortenTheWait) {
  driver_.Arrive({0x00}, 100);
  driver_.Arrive({0x13}, 200);
  driver_.Arrive(Packet('A', 0, {1, 2, 3}), 450);
  EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 11);
  EXPECT_EQ(buffer_[1], 'A');
}

// A peer that keeps talking: `burst` arrives every `every_ms` for far longer than the budget.
void StreamFor(ScriptedDriver& driver, const Bytes& burst, uint32_t every_ms, uint32_t for_ms) {
  for (uint32_t at = every_ms; at <= for_ms; at += every_ms) driver.Arrive(burst, at);
}

TEST_F(Receive, APeerThatKeepsSendingDoesNotHoldTheReceivePastItsBudget) {
  Bytes bad_crc = Packet('A', 0, {1, 2, 3});
  bad_crc[9] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes burst;
  } cases[] = {
      {"a stray byte at a time", {0x00}},
      {"start bytes (each frame announces 170 bytes and is refused)", Bytes(256, 0xAA)},
      {"packets with a bad CRC", bad_crc},
  };
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    StreamFor(driver, c.burst, 10, 5000);
    EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 0) << c.name;
    // The budget, and at most the next burst's worth past it.
    EXPECT_LE(clock.TickMs() - 1000, 500u + 10u) << c.name;
    EXPECT_GT(driver.BytesWaiting(), 0u) << c.name;
  }
}

TEST_F(Receive, ABudgetOfZeroTakesNoMoreThanAPacketsWorthOfWaitingNoise) {
  driver_.Pending(Bytes(100000, 0x00));
  EXPECT_EQ(ReceivePacket(buffer_.data(), 0), 0);
  EXPECT_GE(driver_.BytesWaiting(), 100000u - 2 * kReceiveBufferSize);
  EXPECT_EQ(clock_.TickMs(), 1000u);
}

TEST_F(Receive, CorruptPacketThenGoodOneReturnsTheGoodOne) {
  Bytes bad = Packet('A', 0, {1, 2, 3});
  // Index 8 is the last payload byte, so the length and both frame bytes stay right and only the
  // CRC fails.
  bad[8] ^= 0x01;
  driver_.Pending(bad);
  driver_.Arrive(Packet('B', 0, {9}), 100);
  // 9 is the size of the second packet, 1 + 8. The corrupt one is dropped without ending the call,
  // and the good one arrives within the budget.
  EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 9);
  EXPECT_EQ(buffer_[1], 'B');
}

TEST_F(Receive, StartByteWithTooFewBytesReturnsZeroAtOnce) {
  driver_.Pending(Hex("AA 41 00 00"));
  driver_.Arrive(Packet('A', 0, {1, 2, 3}), 50);
  // 0 means no packet. A start byte whose packet breaks off ends the call, so the good packet due
  // at 50 ms is not waited for.
  EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 0);
  // The rest of the packet had 1 ms to follow, not the remaining budget.
  EXPECT_LE(clock_.TickMs() - 1000, 2u);
}

TEST_F(Receive, NothingArrivingUsesTheWholeBudget) {
  EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 0);
  EXPECT_EQ(clock_.TickMs() - 1000, 500u);
  // The wait for the start byte gets the whole budget, and a 1 ms timeout is set after it even
  // though nothing came.
  EXPECT_EQ(driver_.Timeouts(), (std::vector<int>{500, 1}));
}

TEST_F(Receive, InvalidPacketUsingTheWholeBudgetLeavesOneMillisecond) {
  Bytes bad = Packet('A', 0, {1, 2, 3});
  bad.back() = 0x00;  // wrong end byte
  driver_.Arrive(bad, 500);
  EXPECT_EQ(ReceivePacket(buffer_.data(), 500), 0);
  // The first 500 is for the start byte and the next 1 for the rest of the packet. The budget left
  // is then 500 - 500 = 0, which is passed as 1, and the last 1 follows the second, empty search.
  EXPECT_EQ(driver_.Timeouts(), (std::vector<int>{500, 1, 1, 1}));
}

TEST_F(Receive, InvalidPacketOverrunningTheBudgetLeavesOneLastMillisecond) {
  Bytes bad = Packet('A', 0, {1, 2, 3});
  bad.back() = 0x00;
  driver_.Arrive({bad.begin(), bad.begin() + 1}, 10);
  driver_.Arrive({bad.begin() + 1, bad.end()}, 11);  // the 1 ms of the rest pushes past the budget
  EXPECT_EQ(ReceivePacket(buffer_.data(), 10), 0);
  EXPECT_EQ(driver_.Timeouts(), (std::vector<int>{10, 1, 1, 1}));
  EXPECT_LE(clock_.TickMs() - 1000, 13u);
}

TEST(ErrorMaps, EveryAdapterCodeThroughBothMaps) {
  for (int code = 0; code < 256; ++code) {
    // The error map knows five codes, with 0x92 and 0x94 sharing 260, and turns all others into 6.
    int error = code == 0x91 ? 3 : code == 0x92 || code == 0x94 ? 260 : code == 0x93 ? 772 : code == 0x95 ? 5 : 6;
    // The failure map mostly reads the two hex digits as decimal ones: 0x81 gives 8 * 10 + 1 = 81
    // and 0x92 gives 92. The single codes must be tested before the range 0x90 to 0x99, which
    // would otherwise turn 0x91 into 91. Codes without a decimal last digit, such as 0x8A, end up
    // as 100.
    int failure;
    if (code == 0x80) failure = 12;
    else if (code >= 0x81 && code <= 0x88) failure = (code >> 4) * 10 + (code & 0xF);
    else if (code >= 0x89 && code <= 0x8F) failure = 100;
    else if (code == 0x91) failure = 3;
    else if (code == 0x93) failure = 772;
    else if (code == 0x96) failure = 6;
    else if (code >= 0x90 && code <= 0x99) failure = (code >> 4) * 10 + (code & 0xF);
    else failure = 100;
    Bytes f = ErrorAnswer(static_cast<uint8_t>(code));
    // The kinds keep the code in different places: 'M' in the second payload byte, 0xC3 in the
    // first. The other byte is 0, so reading the wrong one would give 100 for every code.
    Bytes m = Packet('M', 0, {0, static_cast<uint8_t>(code)});
    Bytes c3 = Packet(0xC3, 0, {static_cast<uint8_t>(code), 0});
    EXPECT_EQ(ErrorAnswerToCode(f.data()), error) << code;
    EXPECT_EQ(FailureAnswerToCode(f.data()), failure) << code;
    EXPECT_EQ(FailureAnswerToCode(m.data()), failure) << code;
    EXPECT_EQ(FailureAnswerToCode(c3.data()), failure) << code;
  }
}

TEST(ErrorMaps, KindsAndNonFailurePackets) {
  // The second payload byte looks like an error code, but the kind 'A' must decide, not the
  // contents.
  Bytes ordinary = Packet('A', 0, {0, 0x91});
  EXPECT_FALSE(IsErrorAnswer(ordinary.data()));
  EXPECT_FALSE(IsFailureAnswer(ordinary.data()));
  EXPECT_EQ(FailureAnswerToCode(ordinary.data()), rc::kFailure);
  // The braces give the list a single element type, without which the range-for could not deduce
  // one.
  for (uint8_t kind : {uint8_t{'F'}, uint8_t{'M'}, uint8_t{0xC3}}) {
    EXPECT_TRUE(IsFailureAnswer(Packet(kind, 0, {0, 0}).data())) << int(kind);
  }
  EXPECT_TRUE(IsErrorAnswer(ErrorAnswer(0x91).data()));
  // Error answers are the narrower group: 'M' counts as a failure but not as an error.
  EXPECT_FALSE(IsErrorAnswer(Packet('M', 0, {0, 0}).data()));
}

TEST(CheckForError, LooksOnlyAtWhatHasArrived) {
  struct Case {
    const char* name;
    Bytes pending;
    int expected;
  } cases[] = {
      {"nothing", {}, rc::kOk},
      {"error 0x93", ErrorAnswer(0x93), rc::kAdapterStatus1},
      {"other answer", Packet('A', 0, {0, 1, 2}), rc::kWrongAnswer},
      {"error behind stray bytes", Joined({0x00, 0x13}, ErrorAnswer(0x93)), rc::kAdapterStatus1},
  };
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    driver.Pending(c.pending);
    driver.Arrive(ErrorAnswer(0x91), 5);  // not yet there: must not be waited for
    EXPECT_EQ(CheckForError(), c.expected) << c.name;
    EXPECT_EQ(clock.TickMs(), 1000u) << c.name;
  }
}

TEST(Drain, DropsUpToFourteenBytesThenFlushes) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  DrainPendingAnswer();
  // With nothing pending there is nothing to drop, and the flush is left out as well.
  EXPECT_EQ(driver.ReceiveFlushes(), 0);
  driver.SetTimeout(0, 1);
  driver.Pending(ErrorAnswer(0x91));
  DrainPendingAnswer();
  EXPECT_EQ(driver.ReceiveFlushes(), 1);
  EXPECT_EQ(driver.BytesWaiting(), 0u);
}

TEST(RequestAnswer, ResultsOfEachStep) {
  const Bytes payload = {0x16, 0x0D};
  struct Case {
    const char* name;
    int accepted;  // bytes the driver takes of the request (-1: all)
    Bytes answer;
    int expected;
  } cases[] = {
      {"ok", -1, Packet('A', 0, {0x0D, 0x34, 0x12}), rc::kOk},
      {"short put", 9, {}, rc::kPutShort},
      {"no answer", -1, {}, rc::kNoAnswer},
      {"error answer", -1, ErrorAnswer(0x92), rc::kAdapterCode92},
      {"wrong kind", -1, Packet('B', 0, {0, 0}), rc::kWrongAnswer},
  };
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    ScriptedDriver driver(&clock);
    // Without this call the driver takes the whole request, which is what -1 asks for.
    if (c.accepted >= 0) driver.AcceptOnPut(0, c.accepted);
    // The reply becomes available only with the put, so it cannot be mistaken for a leftover
    // answer. An empty reply lets the receive run out.
    driver.ReplyToNextPut(c.answer);
    ReceiveBuffer answer{};
    EXPECT_EQ(RequestAnswer(cmd::kSmbReadWord, payload, answer::kWord, answer, Drain::kNo), c.expected) << c.name;
    // The same single put is expected in every case: neither a short put nor a bad answer makes
    // the request go out again.
    EXPECT_EQ(driver.PutsHex(), "AA 01 00 00 00 02 16 0D 03 55") << c.name;
  }
}

// Ctrl-C during single transfers: StopWaiting ends the transaction's wait, for this one and the
// next, but not ReceivePacket's (a streamed run's receiver reads its last answers).
class StoppedWaits : public ::testing::Test {
 protected:
  ~StoppedWaits() override { ResumeWaiting(); }
  platform::VirtualClock clock_;
  ReceiveBuffer answer_{};
  const Bytes payload_ = {0x16, 0x0D};
};

// Stops the waits at its `at`-th look, as a Ctrl-C in the middle of a transfer does.
class StopAtLook : public ScriptedDriver {
 public:
  StopAtLook(platform::VirtualClock* clock, int at) : ScriptedDriver(clock), at_(at) {}
  int GetPacket(int channel, int count, uint8_t* buffer) override {
    if (++looks_ == at_) StopWaiting();
    return ScriptedDriver::GetPacket(channel, count, buffer);
  }

 private:
  int at_;
  int looks_ = 0;
};

TEST_F(StoppedWaits, AStopEndsTheWaitUnderWayAtItsNextLook) {
  StopAtLook driver(&clock_, 5);
  StreamFor(driver, {0x00}, 10, 5000);
  EXPECT_EQ(RequestAnswer(cmd::kSmbReadWord, payload_, answer::kWord, answer_, Drain::kNo), rc::kNoAnswer);
  EXPECT_EQ(clock_.TickMs() - 1000, 50u);  // the fifth stray byte, not the budget
}

TEST_F(StoppedWaits, LaterTransactionsPutButDoNotWaitWhileReceivesReadOn) {
  ScriptedDriver driver(&clock_);
  StopWaiting();
  driver.ReplyToNextPut(Packet('A', 0, {0x0D, 0x34, 0x12}), 5);
  EXPECT_EQ(RequestAnswer(cmd::kSmbReadWord, payload_, answer::kWord, answer_, Drain::kNo), rc::kNoAnswer);
  EXPECT_EQ(driver.Puts().size(), 1u);
  EXPECT_EQ(clock_.TickMs(), 1000u);
  EXPECT_EQ(ReceivePacket(answer_.data(), kAnswerBudgetMs), 11);

  ResumeWaiting();
  driver.ReplyToNextPut(Packet('A', 0, {0x0D, 0x34, 0x12}), 5);
  EXPECT_EQ(RequestAnswer(cmd::kSmbReadWord, payload_, answer::kWord, answer_, Drain::kNo), rc::kOk);
}

TEST(RequestAnswer, TooLongIsRefusedBeforeAnythingIsPut) {
  ScriptedDriver driver;
  Bytes payload(102, 0);
  ReceiveBuffer answer{};
  EXPECT_EQ(RequestAnswer(cmd::kSmbWriteBlock, payload, answer::kWord, answer, Drain::kYes), rc::kTooLong);
  EXPECT_EQ(WriteRequest(cmd::kSmbWriteBlock, payload), rc::kTooLong);
  EXPECT_TRUE(driver.Puts().empty());
}

TEST(RequestAnswer, DrainDropsAStaleAnswerBeforeThePut) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  driver.SetTimeout(0, 1);
  // Left in place, this old error would be received first and its code returned in place of kOk.
  driver.Pending(ErrorAnswer(0x91));
  driver.ReplyToNextPut(Packet('A', 0, {0, 1, 2}));
  ReceiveBuffer answer{};
  EXPECT_EQ(RequestAnswer(cmd::kSmbReadWord, Bytes{0x16, 0x0D}, answer::kWord, answer, Drain::kYes), rc::kOk);
}

TEST(TargetIo, ReadTargetWordPutsDelayThenRead) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  // The empty reply is used up by the delay's put, so the word's answer goes with the second one.
  driver.ReplyToNextPut({});
  driver.ReplyToNextPut(Packet('A', 0, {0x55, 0x02, 0x01}));
  uint16_t word = 0xFFFF;
  EXPECT_EQ(ReadTargetWord(0x0D, word, 0x17), rc::kOk);
  // The payload's first byte is passed over, and the low byte follows: 0x02 + (0x01 << 8) =
  // 0x0102.
  EXPECT_EQ(word, 0x0102);
  EXPECT_EQ(driver.PutsHex(), "AA 88 00 00 00 01 0D 95 55 | AA 01 00 00 00 02 17 0D 16 55");
}

TEST(TargetIo, ReadTargetWordFailureLeavesZero) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  driver.AcceptOnPut(0, 0);  // the delay's put result is not examined
  uint16_t word = 0xFFFF;
  EXPECT_EQ(ReadTargetWord(0x0D, word, 0x17), rc::kNoAnswer);
  // The output is cleared on failure, so the caller's 0xFFFF does not survive and a 0 says nothing
  // without the result code.
  EXPECT_EQ(word, 0);
  // The read is still put after the delay was not taken at all.
  EXPECT_EQ(driver.Puts().size(), 2u);
}

TEST(TargetIo, WriteTargetBlockLimits) {
  ScriptedDriver driver;
  Bytes data(99, 0x42);
  // With target, command and count, 99 data bytes make a payload of 102 and 98 make 101, the most
  // a plain packet holds.
  EXPECT_EQ(WriteTargetBlock(0x00, data.data(), 99, 0x17), rc::kTooLong);
  EXPECT_TRUE(driver.Puts().empty());
  // No reply is scripted, so kOk here means that the put was complete, not that an answer came.
  EXPECT_EQ(WriteTargetBlock(0x00, data.data(), 98, 0x17), rc::kOk);
  ASSERT_EQ(driver.Puts().size(), 1u);
  EXPECT_EQ(driver.Puts()[0].size(), 98u + 11u);
}

TEST(TargetIo, ReadTargetBlockCopiesTheAnswersCount) {
  platform::VirtualClock clock;
  ScriptedDriver driver(&clock);
  driver.ReplyToNextPut(Packet('B', 0, {0x01, 3, 7, 8, 9, 0}));
  // The count in the answer is a single byte, so 255 bytes hold any block it can name.
  uint8_t dest[255] = {};
  int count = -1;
  EXPECT_EQ(ReadTargetBlock(0x01, dest, count, 0x17), rc::kOk);
  // The payload is the echo 0x01, the count 3, then the data 7, 8, 9. The count decides how much
  // is data, and the trailing 0 is not part of it.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dest[2], 9);
  EXPECT_EQ(driver.PutsHex(), "AA 02 00 00 00 02 17 01 54 55");
}

TEST(ResultText, EveryNamedCodeHasItsOwnText) {
  for (int code : {rc::kOk, rc::kPutShort, rc::kNoAnswer, rc::kCancelled, rc::kSrecChecksum, rc::kAdapterStatus1,
                   rc::kBadDelay}) {
    // -12345 plays a code without an entry, so its text is the fallback that a named code must not
    // get.
    EXPECT_NE(rc::ResultText(code), rc::ResultText(-12345)) << code;
  }
}

}  // namespace
}  // namespace velto::link
