// The read-back engine against a fake chip: rows land where their tags say, the tag windows, and
// the fault matrix.
#include <gtest/gtest.h>

#include <functional>

#include "flash/read_engine.h"
#include "link/result_codes.h"
#include "tests/flash/engine_fixture.h"

namespace velto::flash::testing {
namespace {
namespace rc = link::rc;
using velto::testing::Packet;

// Reads three data-flash rows from 0x201 and 64 instruction rows from row 0. The four extra bytes
// in df are sentinels that reveal a write past the last row.
TEST_F(EngineTest, ReadBackStoresRowsByTag) {
  // The largest product, 2047 * 977, is below 0x3FFFFF, so all words differ and a row stored in
  // the wrong place is noticed.
  for (size_t i = 0; i < 64 * 32; ++i) chip.instr[i] = (i * 977) & 0x3FFFFF;
  for (size_t i = 0; i < chip.data.size(); ++i) chip.data[i] = static_cast<uint8_t>(i ^ 0x5A);
  std::vector<uint8_t> df(3 * 32 + 4, 0xEE);
  std::vector<uint32_t> words(64 * 32, 0);
  ASSERT_EQ(ReadTarget(0x201, 64, 3, 0x17, df.data(), words.data()), rc::kOk);
  // Row 0x201 is the chip's second row, so the data starts at offset 32.
  for (int i = 0; i < 96; ++i) ASSERT_EQ(df[i], chip.data[32 + i]) << i;
  EXPECT_EQ(df[96], 0xEE);  // nothing beyond the rows read
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], chip.instr[i]) << i;
  EXPECT_EQ(Summary()[0], "04 09@1000");
  // Row 0x201 times 32 bytes is 0x4020.
  EXPECT_EQ(driver.Puts()[0][link::kOffsetPayload + 2], 0x20);  // address 0x4020, low byte first
  EXPECT_EQ(driver.Puts()[0][link::kOffsetPayload + 3], 0x40);
}

// With no rows there is nothing to store, so null buffers are allowed. The upper bound of 1000 ms
// leaves room for one 750 ms window but not for two.
TEST_F(EngineTest, ReadOfNothingEndsWithNoAnswerAfterTheSilentWindow) {
  clock.ResetEngineSlept();
  EXPECT_EQ(ReadTarget(0x200, 0, 0, 0x17, nullptr, nullptr), rc::kNoAnswer);
  EXPECT_GE(clock.EngineSleptMs(), 750u);
  EXPECT_LT(clock.EngineSleptMs(), 1000u);
  EXPECT_TRUE(driver.Puts().empty());
}

// The limits are 65 data-flash rows and 769 instruction rows, and the last call uses both in full.
// Its final rows lie past the chip: the fake answers the instruction row as erased and wraps the
// data-flash row to offset 0, so the run still ends in kOk. The buffers fit the refused sizes too.
TEST_F(EngineTest, ReadsBeyondTheTagWindowsAreRefusedBeforeAnythingIsSent) {
  std::vector<uint8_t> df(66 * 32);
  std::vector<uint32_t> words(770 * 32);
  EXPECT_EQ(ReadTarget(0x200, 0, 66, 0x17, df.data(), words.data()), rc::kRunTooLarge);
  EXPECT_EQ(ReadTarget(0x200, 770, 0, 0x17, df.data(), words.data()), rc::kRunTooLarge);
  EXPECT_EQ(ReadTarget(0x200, 769, 65, 0x17, df.data(), words.data()), rc::kOk);
}

struct ReadFault {
  const char* name;
  // Gets the chip directly, as most entries only set a fault; those that need the driver, tracker
  // or UI cast the fixture to ReadFaultTest.
  std::function<void(FakeChip&, EngineTest&)> arm;
  int code;
  uint64_t min_wait_ms;
  uint64_t max_wait_ms;
};

class ReadFaultTest : public EngineTest, public ::testing::WithParamInterface<ReadFault> {
 public:
  velto::testing::ScriptedDriver& Driver() { return driver; }
  IdleTrackingDriver& Tracker() { return tracker; }
  RecordingUi& Ui() { return ui; }
};

// Builds echo, count, data and status like the chip's own row answer. Count and length agree with
// each other, so a count of 95 is wrong only against the 96 bytes of an instruction row.
Bytes RowAnswer(uint16_t tag, int count, uint8_t status) {
  Bytes payload{0x00, static_cast<uint8_t>(count)};
  payload.resize(2 + count, 0x11);
  payload.push_back(status);
  return Packet('B', tag, payload);
}

// Keyed to the request tagged 0x1201, whatever tag the answer itself carries.
void Replace(FakeChip& chip, const Bytes& answer) { chip.SetFault(0x1201, FakeChip::Fault::kReplace, answer); }

// A silence costs at least one 750 ms window and at most two plus 100 ms, hence 750 to 1600.
// Answers that are wrong in themselves stop the receiver and must end within 800. Tag 0x1041 is 65
// above the first data-flash tag, 0x1000, while the run asks for just two such rows.
const ReadFault kReadFaults[] = {
    {"AnswerDropped", [](FakeChip& c, EngineTest&) { c.SetFault(0x1201, FakeChip::Fault::kDrop); }, rc::kNoAnswer, 750, 1600},
    {"WrongLength", [](FakeChip& c, EngineTest&) { Replace(c, RowAnswer(0x1201, 95, 0)); }, rc::kGeneralFailure, 0, 800},
    {"StatusSet", [](FakeChip& c, EngineTest&) { Replace(c, RowAnswer(0x1201, 96, 1)); }, rc::kGeneralFailure, 0, 800},
    {"DataFlashStatusSet", [](FakeChip& c, EngineTest&) { c.SetFault(0x1000, FakeChip::Fault::kReplace, RowAnswer(0x1000, 32, 1)); },
     rc::kGeneralFailure, 0, 800},
    {"FailureF", [](FakeChip& c, EngineTest&) { Replace(c, Packet('F', 0x1201, {0, 0x93})); }, rc::kAdapterStatus1, 0, 800},
    {"FailureM", [](FakeChip& c, EngineTest&) { Replace(c, Packet('M', 0x1201, {0, 0x85})); }, 85, 0, 800},
    {"FailureC3", [](FakeChip& c, EngineTest&) { Replace(c, Packet(0xC3, 0x1201, {0x90})); }, 90, 0, 800},
    {"TaggedZero", [](FakeChip& c, EngineTest&) { Replace(c, RowAnswer(0, 96, 0)); }, rc::kWrongAnswer, 0, 800},
    {"RowNotRequested", [](FakeChip& c, EngineTest&) { Replace(c, RowAnswer(0x1041, 32, 0)); }, rc::kWrongAnswer, 0, 800},
    // Put 4 is the first instruction row's select (two data-flash rows of two packets before it).
    {"PartialPut", [](FakeChip&, EngineTest& t) { static_cast<ReadFaultTest&>(t).Driver().AcceptOnPut(4, 3); },
     rc::kNoAnswer, 750, 1600},
    {"Cancel", [](FakeChip&, EngineTest& t) {
       auto& test = static_cast<ReadFaultTest&>(t);
       test.Tracker().on_put = [&test](const std::vector<uint8_t>& put) {
         // Waits for the view first, because its start clears the cancel flag and would undo a
         // request made too early.
         if (link::PacketTag(put.data()) == 0x1201 && test.Ui().WaitOpened()) ReadState().Cancel = true;
       };
     }, rc::kCancelled, 0, 800},
};

// Two data-flash rows take puts 0 to 3 and the four instruction rows follow, which is what the
// table's put number and tags rely on.
TEST_P(ReadFaultTest, EndsWithItsCodeWithinItsWindow) {
  const ReadFault& f = GetParam();
  f.arm(chip, *this);
  std::vector<uint8_t> df(2 * 32);
  std::vector<uint32_t> words(4 * 32);
  // Leaves any wait made before the run out of the measured window.
  clock.ResetEngineSlept();
  EXPECT_EQ(ReadTarget(0x200, 4, 2, 0x17, df.data(), words.data()), f.code);
  EXPECT_GE(clock.EngineSleptMs(), f.min_wait_ms);
  EXPECT_LE(clock.EngineSleptMs(), f.max_wait_ms);
  EXPECT_TRUE(ui.messages().empty());  // read-back shows no message
  // A receiver still running here would go on using buffers and a driver that are about to be
  // destroyed.
  EXPECT_FALSE(ReadState().ReceiverRunning);
  // A cancelled run drops what it put but was not sent yet: FlushTransmitBuffer(0, 1).
  if (f.code == rc::kCancelled) {
    EXPECT_GE(tracker.transmit_flushes(), 1);
  }
  EXPECT_TRUE(tracker.every_transmit_flush_drops_unsent());
}

INSTANTIATE_TEST_SUITE_P(Matrix, ReadFaultTest, ::testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::flash::testing
