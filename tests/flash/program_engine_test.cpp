// The programming engine against the emulated chip: the exact sequence of a run, block order, erase
// modes, the view's range, and the fault matrix with its codes, windows and erase after a fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "flash/program_engine.h"
#include "flash/progress_dialog.h"
#include "flash/streamed_run.h"
#include "link/result_codes.h"
#include "tests/flash/engine_fixture.h"

namespace velto::flash::testing {
namespace {

namespace rc = link::rc;
using ::testing::ElementsAre;
using velto::testing::Packet;

// Instruction row r carries tag r + 1 in its program, select and sum-read packets. Row 1 is all
// erased words, so it gets no program packet, yet it is still selected and summed under tag 2.
// Each "delay 6200" is a chain of packets that Summary folds into one line.
TEST_F(EngineTest, OneBlockRunSendsEraseDataRowsSumAndBothRowsInOrder) {
  std::vector<uint32_t> words = Words(32, 1);  // row 0 programmed, row 1 erased
  std::vector<uint8_t> instr = InstrBytes(words);
  std::vector<uint8_t> df(2048, 0xFF);
  df[5] = 0x12;  // row 0 programmed, the other rows all 0xFF and skipped
  ASSERT_EQ(ProgramTarget(instr.data(), 64, 0x4000, df.data(), 2048, 64, 0x17), rc::kOk);
  EXPECT_EQ(Summary(), (std::vector<std::string>{
                           "04 07@0", "delay 6200@0", "04 12@0", "delay 6200@0",
                           "05 10@4200", "delay 20@4200", "01 0E@4000",
                           "05 05@1", "delay 20@1", "05 00@1", "02 03@1",
                           "05 00@2", "02 03@2"}));
  // The erase word and the data-flash row as framed.
  EXPECT_EQ(velto::testing::ToHex(driver.Puts()[0]), velto::testing::ToHex(Packet(0x04, 0, {0x17, 0x07, 0xDE, 0x83})));
  EXPECT_EQ(driver.Puts()[0].size(), 12u);
  // Indexed by tag: 32 words of 0x3FFFFF add up to 0x7FFFFE0.
  EXPECT_EQ(ProgramState().ExpectedSums[2], 0x7FFFFE0u);  // an erased row is still verified
  // Two row sums and one data-flash sum.
  EXPECT_EQ(ProgramState().ProgressRange, 3);
}

TEST_F(EngineTest, BlocksGoOutOneToLastThenBlockZeroAndTheViewSeesTheRange) {
  std::vector<uint32_t> words = Words(130, 2);
  std::vector<uint8_t> instr = InstrBytes(words);
  std::vector<uint8_t> df(2048, 0xFF);
  ASSERT_EQ(ProgramTarget(instr.data(), 130, 0x4000, df.data(), 2048, 64, 0x17), rc::kOk);
  std::vector<std::string> reads;
  for (const std::string& line : Summary()) {
    if (line.rfind("02 03@", 0) == 0) reads.push_back(line.substr(6));
  }
  EXPECT_THAT(reads, ElementsAre("3", "4", "5", "6", "1", "2"));
  JoinProgressDialog();
  ASSERT_EQ(ui.views().size(), 1u);
  EXPECT_EQ(ui.views()[0].info.range, 7);
  EXPECT_STREQ(ui.views()[0].info.caption, kProgramCaption);
  EXPECT_TRUE(ui.views()[0].closed);
  EXPECT_FALSE(ui.views()[0].cancelled);
  for (size_t i = 0; i < 130; ++i) ASSERT_EQ(board.chip().instr_flash()[i], words[i]) << i;
}

struct EraseCase {
  const char* name;
  bool mass;
  int reserved;
  // With 64 reserved bytes two whole rows are spared, leaving 62 of 64. With 8 no whole row is
  // covered, so all 64 are erased.
  int row_erases;  // EraseDataFlashRow commands sent
};

class EraseModeTest : public EngineTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseModeTest, RowEraseSparesWholeReservedRowsAndTheSumLeavesOutTheTail) {
  const EraseCase& c = GetParam();
  target::MassEraseOption(c.mass ? 1 : 0);
  board.chip().set_reserved(static_cast<uint16_t>(c.reserved));
  std::vector<uint8_t> instr = InstrBytes({});
  std::vector<uint8_t> df(2048);
  for (size_t i = 0; i < df.size(); ++i) df[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(ProgramTarget(instr.data(), 0, 0x4000, df.data(), 2048, c.reserved, 0x17), rc::kOk);
  int row_erases = 0, mass_erases = 0;
  for (const std::string& line : Summary()) {
    row_erases += line.rfind("04 11@", 0) == 0;
    mass_erases += line.rfind("04 12@", 0) == 0;
  }
  EXPECT_EQ(row_erases, c.row_erases);
  EXPECT_EQ(mass_erases, c.mass ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, EraseModeTest,
                         ::testing::Values(EraseCase{"Mass", true, 64, 0}, EraseCase{"Rows64", false, 64, 62},
                                           EraseCase{"Rows8", false, 8, 64}, EraseCase{"Rows0", false, 0, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// One word over 511 blocks needs a 512th, which means 1024 rows and as many tags. The buffer is
// large enough for that, so the count alone causes the refusal. No put at all also means that no
// erase went out.
TEST_F(EngineTest, RunsBeyondTheTagsAndNegativeCountsAreRefusedBeforeAnythingIsSent) {
  std::vector<uint8_t> big(512 * 64 * 3, 0xFF), df(32, 0xFF);
  EXPECT_EQ(ProgramTarget(big.data(), 511 * 64 + 1, 0x4000, df.data(), 32, 0, 0x17), rc::kRunTooLarge);
  EXPECT_EQ(ProgramTarget(big.data(), -1, 0x4000, df.data(), 32, 0, 0x17), rc::kBadArgument);
  EXPECT_EQ(ProgramTarget(big.data(), 64, 0x4000, df.data(), 32, -32, 0x17), rc::kBadArgument);
  EXPECT_TRUE(driver.Puts().empty());
}

// ----- the fault matrix -----

struct ProgramFault {
  const char* name;
  // Takes the base fixture because this struct is defined before ProgramFaultTest, which has it as
  // its parameter type. The entries cast down, which holds since TEST_P builds a ProgramFaultTest.
  std::function<void(EngineTest&)> arm;
  int code;
  bool erased_after;      // the finisher erased the instruction flash again (every run not ending in 0)
  uint64_t min_wait_ms;   // engine's waits (virtual)
  uint64_t max_wait_ms;
  const char* message;    // end-of-run message, or nullptr
};

class ProgramFaultTest : public EngineTest, public ::testing::WithParamInterface<ProgramFault> {
 public:
  velto::testing::BoardBehindDriver& Board() { return board; }
  velto::testing::ScriptedDriver& Driver() { return driver; }
  IdleTrackingDriver& Tracker() { return tracker; }
  RecordingUi& Ui() { return ui; }
  RunClock& Clock() { return clock; }
};

// The engine's waits: a fault that stops the receiver ends within one silent window; a silence
// ends after at most one window that still saw answers, then 750 ms and ten 500 ms looks.
constexpr uint64_t kQuick = 800;
// 5750 ms of virtual time, the least a run may wait when it has to sit out the silence.
constexpr uint64_t kSilence = 750 + 10 * 500;
// 6600 ms: one more 750 ms window in front, and 100 ms of slack.
constexpr uint64_t kSilenceMax = 750 + kSilence + 100;

const ProgramFault kProgramFaults[] = {
    {"AnswerDropped", [](EngineTest& t) { static_cast<ProgramFaultTest&>(t).Board().DropAnswer(4); },
     rc::kNoAnswer, true, 0, kQuick, "Expected = 7, Recd = 6"},
    {"LastAnswerDropped", [](EngineTest& t) { static_cast<ProgramFaultTest&>(t).Board().DropAnswer(2); },
     rc::kNoAnswer, true, kSilence, kSilenceMax, "Expected = 7, Recd = 6"},
    {"WrongRowSum", [](EngineTest& t) { static_cast<ProgramFaultTest&>(t).Board().TamperAnswer(3); },
     rc::kRowSum, true, 0, kQuick, nullptr},
    {"WrongDataFlashSum",
     [](EngineTest& t) { static_cast<ProgramFaultTest&>(t).Board().TamperAnswer(0x4000); },
     rc::kDataFlashSum, true, 0, kSilenceMax, nullptr},
    {"FailureF", [](EngineTest& t) {
       static_cast<ProgramFaultTest&>(t).Board().ReplaceAnswer(3, Packet('F', 3, {0x00, 0x93}));
     }, rc::kAdapterStatus1, true, 0, kQuick, nullptr},
    {"FailureM", [](EngineTest& t) {
       static_cast<ProgramFaultTest&>(t).Board().ReplaceAnswer(3, Packet('M', 3, {0x00, 0x85}));
     }, 85, true, 0, kQuick, nullptr},
    {"FailureC3", [](EngineTest& t) {
       static_cast<ProgramFaultTest&>(t).Board().ReplaceAnswer(3, Packet(0xC3, 3, {0x90}));
     }, 90, true, 0, kQuick, nullptr},
    {"TaggedZero", [](EngineTest& t) {
       static_cast<ProgramFaultTest&>(t).Board().ReplaceAnswer(3, Packet('B', 0, {0, 4, 0, 0, 0, 0, 0}));
     }, rc::kWrongAnswer, true, 0, kQuick, nullptr},
    {"TagWithoutEntry", [](EngineTest& t) {
       static_cast<ProgramFaultTest&>(t).Board().ReplaceAnswer(3, Packet('B', 0x0400, {0, 4, 0, 0, 0, 0, 0}));
     }, rc::kWrongAnswer, true, 0, kQuick, nullptr},
    // Put 53 is the first instruction packet (erases, 50 delay packets, the sum read before it).
    {"PartialPut", [](EngineTest& t) { static_cast<ProgramFaultTest&>(t).Driver().AcceptOnPut(53, 5); },
     rc::kNoAnswer, true, kSilence, kSilenceMax, "Expected = 2, Recd = 1"},
    {"CancelInInstructionPhase", [](EngineTest& t) {
       auto& test = static_cast<ProgramFaultTest&>(t);
       test.Tracker().on_put = [&test](const std::vector<uint8_t>& put) {
         if (link::PacketTag(put.data()) == 3 && test.Ui().WaitOpened()) ProgramState().Cancel = true;
       };
     }, rc::kCancelled, true, 0, kQuick, nullptr},
};

TEST_P(ProgramFaultTest, EndsWithItsCodeWithinItsWindow) {
  const ProgramFault& f = GetParam();
  f.arm(*this);
  std::vector<uint8_t> instr = InstrBytes(Words(192, 3));
  std::vector<uint8_t> df(2048, 0xFF);
  clock.ResetEngineSlept();
  EXPECT_EQ(ProgramTarget(instr.data(), 192, 0x4000, df.data(), 2048, 64, 0x17), f.code);
  EXPECT_GE(clock.EngineSleptMs(), f.min_wait_ms);
  EXPECT_LE(clock.EngineSleptMs(), f.max_wait_ms);
  EXPECT_EQ(board.instr_erases(), f.erased_after ? 2 : 1);
  if (f.message) {
    EXPECT_THAT(ui.messages(), ElementsAre(f.message));
  } else {
    EXPECT_TRUE(ui.messages().empty());
  }
  EXPECT_FALSE(ProgramState().ReceiverRunning);
  // A cancelled run drops what it put but was not sent yet: FlushTransmitBuffer(0, 1).
  if (f.code == rc::kCancelled) {
    EXPECT_GE(tracker.transmit_flushes(), 1);
  }
  EXPECT_TRUE(tracker.every_transmit_flush_drops_unsent());
}

INSTANTIATE_TEST_SUITE_P(Matrix, ProgramFaultTest, ::testing::ValuesIn(kProgramFaults),
                         [](const auto& info) { return std::string(info.param.name); });


// Every packet is in the adapter's buffer and the last answer has not come when Ctrl-C lands, in
// the finisher's silent window or as one of its looks begins: the cancel is taken within one
// slice of the wait (not after the window or the look, by when the last answers may have come),
// what the adapter has not done is flushed and the instruction flash erased.
class FinisherCancel : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FinisherCancel, IsTakenWithinASlice) {
  const bool at_a_look = GetParam();
  board.DropAnswer(2);  // the finisher waits on for the last answer
  struct Waits {
    uint32_t total = 0;          // the finisher's waits so far
    int32_t answers_at_window = -1;
    bool cancelled = false;
    uint32_t after_cancel = 0;   // waited once the cancel was set
  };
  auto w = std::make_shared<Waits>();
  clock.on_engine_wait = [w, at_a_look](uint32_t ms) {
    if (ms != kCancelSliceMs && ms != kSilentLookMs && ms != kSilentWindowMs) return;  // not the finisher's
    if (w->cancelled) {
      w->after_cancel += ms;
    } else if (!at_a_look) {
      ProgramState().Cancel = w->cancelled = true;
    } else if (w->total % kSilentWindowMs == 0) {
      // At a window's end with no new answer in it, the first look begins now.
      const int32_t answers = ProgramState().ReceivedCount;
      if (answers == w->answers_at_window) ProgramState().Cancel = w->cancelled = true;
      w->answers_at_window = answers;
    }
    if (w->cancelled && w->after_cancel == 0) w->after_cancel = ms;
    w->total += ms;
  };
  std::vector<uint8_t> instr = InstrBytes(Words(192, 3));
  std::vector<uint8_t> df(2048, 0xFF);
  EXPECT_EQ(ProgramTarget(instr.data(), 192, 0x4000, df.data(), 2048, 64, 0x17), rc::kCancelled);
  ASSERT_TRUE(w->cancelled);
  EXPECT_LE(w->after_cancel, kCancelSliceMs);
  EXPECT_EQ(board.instr_erases(), 2);
  EXPECT_GE(tracker.transmit_flushes(), 1);
}

INSTANTIATE_TEST_SUITE_P(WindowAndLook, FinisherCancel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AtALook" : "InTheSilentWindow"; });

}  // namespace
}  // namespace velto::flash::testing
