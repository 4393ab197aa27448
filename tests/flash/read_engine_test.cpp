// The read-back engine against the emulated chip: rows land where their tags say, the tag windows, and
// the fault matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "flash/read_engine.h"
#include "link/result_codes.h"
#include "tests/flash/engine_fixture.h"

namespace velto::flash::testing {
namespace {
namespace rc = link::rc;
using velto::testing::Packet;

// Sixty-four instruction rows and three data-flash rows come back in one run, and each row must
// land at the place its tag gives. The start 0x201 counts rows of 32 bytes: 0x201 * 32 = 0x4020,
// the address checked in the first put.
TEST_F(EngineTest, ReadBackStoresRowsByTag) {
  emu::TargetChip& chip = board.chip();
  // The largest value, 2047 * 977 = 1999919, stays below the 22-bit mask, so all 2048 words differ
  // and a row stored in the wrong place shows up.
  for (size_t i = 0; i < 64 * 32; ++i) chip.instr_flash()[i] = (i * 977) & 0x3FFFFF;
  for (size_t i = 0; i < chip.data_flash().size(); ++i) chip.data_flash()[i] = static_cast<uint8_t>(i ^ 0x5A);
  // Four spare bytes follow the 96 of the three rows. The next chip byte would be 128 ^ 0x5A =
  // 0xDA, not 0xEE, so a copy that ran on would change the guard.
  std::vector<uint8_t> df(3 * 32 + 4, 0xEE);
  std::vector<uint32_t> words(64 * 32, 0);
  ASSERT_EQ(ReadTarget(0x201, 64, 3, 0x17, df.data(), words.data()), rc::kOk);
  // The run starts one row after 0x200, which is the chip's data-flash offset 0, hence the shift
  // of 32.
  for (int i = 0; i < 96; ++i) ASSERT_EQ(df[i], chip.data_flash()[32 + i]) << i;
  EXPECT_EQ(df[96], 0xEE);  // nothing beyond the rows read
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], chip.instr_flash()[i]) << i;
  EXPECT_EQ(Summary()[0], "04 09@1000");
  EXPECT_EQ(driver.Puts()[0][link::kOffsetPayload + 2], 0x20);  // address 0x4020, low byte first
  EXPECT_EQ(driver.Puts()[0][link::kOffsetPayload + 3], 0x40);
}

// With no rows asked for there is nothing to store, so both buffers may be null. The run still
// waits out one silent window: at least 750 ms, and well short of the 1500 ms that two would take.
TEST_F(EngineTest, ReadOfNothingEndsWithNoAnswerAfterTheSilentWindow) {
  clock.ResetEngineSlept();
  EXPECT_EQ(ReadTarget(0x200, 0, 0, 0x17, nullptr, nullptr), rc::kNoAnswer);
  EXPECT_GE(clock.EngineSleptMs(), 750u);
  EXPECT_LT(clock.EngineSleptMs(), 1000u);
  EXPECT_TRUE(driver.Puts().empty());
}

// Data-flash tags run from 0x1000 to 0x1040, which is 65 rows, and instruction tags from 0x1200 to
// 0x1500, which is 769. One row more of either kind must be refused.
TEST_F(EngineTest, ReadsBeyondTheTagWindowsAreRefusedBeforeAnythingIsSent) {
  std::vector<uint8_t> df(66 * 32);
  std::vector<uint32_t> words(770 * 32);
  EXPECT_EQ(ReadTarget(0x200, 0, 66, 0x17, df.data(), words.data()), rc::kRunTooLarge);
  EXPECT_EQ(ReadTarget(0x200, 770, 0, 0x17, df.data(), words.data()), rc::kRunTooLarge);
  EXPECT_TRUE(driver.Puts().empty());
  // The widest runs the windows take go out whole; the chip, whose flashes end a row earlier,
  // refuses the last row of each.
  struct Widest {
    int instr_rows, df_rows;
    const char* last_put;
  };
  // The last tag is the base plus rows minus one: 0x1000 + 64 = 0x1040 and 0x1200 + 768 = 0x1500.
  for (const Widest& w : {Widest{0, 65, "04 09@1040"}, Widest{769, 0, "05 00@1500"}}) {
    EXPECT_EQ(ReadTarget(0x200, w.instr_rows, w.df_rows, 0x17, df.data(), words.data()), rc::kAdapterStatus1);
    const std::vector<std::string> sent = Summary();
    EXPECT_NE(std::find(sent.begin(), sent.end(), w.last_put), sent.end()) << w.last_put;
  }
}

struct ReadFault {
  const char* name;
  std::function<void(velto::testing::BoardBehindDriver&, EngineTest&)> arm;
  int code;
  // Bounds on the engine's waits in virtual milliseconds. A minimum of 750 means the silent window
  // has to pass; 0 sets no lower bound, for faults that may end the run early.
  uint64_t min_wait_ms;
  uint64_t max_wait_ms;
};

// The table's lambdas stand outside the fixture and receive it as EngineTest, so they cast down to
// this class and reach the driver, tracker and UI through these accessors.
class ReadFaultTest : public EngineTest, public ::testing::WithParamInterface<ReadFault> {
 public:
  velto::testing::ScriptedDriver& Driver() { return driver; }
  IdleTrackingDriver& Tracker() { return tracker; }
  RecordingUi& Ui() { return ui; }
};

// The count byte always agrees with the data that follows, so a count of 95 makes a well-formed
// answer that is merely shorter than the row. For 96 the payload is 99 bytes: 00 60, 96 bytes of
// 0x11, then the status.
Bytes RowAnswer(uint16_t tag, int count, uint8_t status) {
  Bytes payload{0x00, static_cast<uint8_t>(count)};
  payload.resize(2 + count, 0x11);
  payload.push_back(status);
  return Packet('B', tag, payload);
}

// 0x1201 selects which answer is swapped, the second instruction row's; the replacement may carry
// another tag, as TaggedZero and RowNotRequested do.
void Replace(velto::testing::BoardBehindDriver& board, const Bytes& answer) { board.ReplaceAnswer(0x1201, answer); }

const ReadFault kReadFaults[] = {
    {"AnswerDropped", [](velto::testing::BoardBehindDriver& c, EngineTest&) { c.DropAnswer(0x1201); }, rc::kNoAnswer, 750, 1600},
    {"WrongLength", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, RowAnswer(0x1201, 95, 0)); }, rc::kGeneralFailure, 0, 800},
    {"StatusSet", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, RowAnswer(0x1201, 96, 1)); }, rc::kGeneralFailure, 0, 800},
    {"DataFlashStatusSet", [](velto::testing::BoardBehindDriver& c, EngineTest&) { c.ReplaceAnswer(0x1000, RowAnswer(0x1000, 32, 1)); },
     rc::kGeneralFailure, 0, 800},
    {"FailureF", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, Packet('F', 0x1201, {0, 0x93})); }, rc::kAdapterStatus1, 0, 800},
    {"FailureM", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, Packet('M', 0x1201, {0, 0x85})); }, 85, 0, 800},
    {"FailureC3", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, Packet(0xC3, 0x1201, {0x90})); }, 90, 0, 800},
    {"TaggedZero", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, RowAnswer(0, 96, 0)); }, rc::kWrongAnswer, 0, 800},
    {"RowNotRequested", [](velto::testing::BoardBehindDriver& c, EngineTest&) { Replace(c, RowAnswer(0x1041, 32, 0)); }, rc::kWrongAnswer, 0, 800},
    // Put 4 is the first instruction row's select (two data-flash rows of two packets before it).
    {"PartialPut", [](velto::testing::BoardBehindDriver&, EngineTest& t) { static_cast<ReadFaultTest&>(t).Driver().AcceptOnPut(4, 3); },
     rc::kNoAnswer, 750, 1600},
    {"Cancel", [](velto::testing::BoardBehindDriver&, EngineTest& t) {
       auto& test = static_cast<ReadFaultTest&>(t);
       test.Tracker().on_put = [&test](const std::vector<uint8_t>& put) {
         // The dialog clears the cancel flag when it is created, so a cancel set before the view
         // has opened could be wiped out.
         if (link::PacketTag(put.data()) == 0x1201 && test.Ui().WaitOpened()) ReadState().Cancel = true;
       };
     }, rc::kCancelled, 0, 800},
};

TEST_P(ReadFaultTest, EndsWithItsCodeWithinItsWindow) {
  const ReadFault& f = GetParam();
  f.arm(board, *this);
  std::vector<uint8_t> df(2 * 32);
  std::vector<uint32_t> words(4 * 32);
  // Counting restarts after arming, so the bounds below cover the read alone.
  clock.ResetEngineSlept();
  EXPECT_EQ(ReadTarget(0x200, 4, 2, 0x17, df.data(), words.data()), f.code);
  EXPECT_GE(clock.EngineSleptMs(), f.min_wait_ms);
  EXPECT_LE(clock.EngineSleptMs(), f.max_wait_ms);
  EXPECT_TRUE(ui.messages().empty());  // read-back shows no message
  EXPECT_FALSE(ReadState().ReceiverRunning);
  // A cancelled run drops what it put but was not sent yet: FlushTransmitBuffer(0, 1).
  if (f.code == rc::kCancelled) {
    EXPECT_GE(tracker.transmit_flushes(), 1);
  }
  EXPECT_TRUE(tracker.every_transmit_flush_drops_unsent());
}

// The names become part of the test names, so they must be unique and hold only characters that
// gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Matrix, ReadFaultTest, ::testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::flash::testing
