// libveltorw against the driver library and its emulated board: values in and out in C++ types,
// refusals as results, the result texts, and a programming run with a progress callback that
// counts and one that cancels.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "veltorw/veltorw.hpp"

namespace {

using veltorw::Control;
using veltorw::OpenResult;
using veltorw::Result;

const std::string kFirmware = VELTO_EXAMPLES_DIR "/firmware.srec";
constexpr char kInstantBoard[] = "emu?scale=0";
// In real time the adapter paces the run, so a cancel asked for at the first report lands while
// instruction rows are still going out.
constexpr char kPacedBoard[] = "emu?scale=1";
constexpr uint32_t kDataFlashStart = 0x4000;  // the emulated chip's data flash: 2048 bytes
constexpr uint32_t kDataFlashBytes = 2048;
constexpr uint32_t kReservedDataBytes = 32;   // its tail, which row erase spares
constexpr uint32_t kReadWords = 1024;          // the example firmware lies in the first 32 rows
constexpr uint32_t kErasedWord = 0x3FFFFF;
constexpr uint32_t kWordBits = 0x3FFFFF;

class ApiTest : public ::testing::Test {
 protected:
  void Open(const char* board) { ASSERT_EQ(control.OpenDevice(board), OpenResult::kOk); }
  void SetUp() override { Open(kInstantBoard); }
  void TearDown() override { control.CloseDevice(); }

  bool InstructionFlashErased() {
    auto read = control.ReadFlash(kDataFlashStart, 0, kDataFlashBytes, kReadWords);
    EXPECT_EQ(read.result, Result::kOk);
    return std::all_of(read.value.instruction.begin(), read.value.instruction.end(),
                       [](uint32_t w) { return (w & kWordBits) == kErasedWord; });
  }

  Control control;
};

TEST_F(ApiTest, WordsRoundTripAsUnsignedValues) {
  EXPECT_EQ(control.ReadSMBusWord(0x0D).value, 50u);  // the emulated chip's relative charge
  for (uint16_t word : {uint16_t{0x1234}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    ASSERT_EQ(control.WriteSMBusWord(0x40, word), Result::kOk);
    const auto read = control.ReadSMBusWord(0x40);
    EXPECT_EQ(read.result, Result::kOk);
    EXPECT_EQ(read.value, word);  // 0x8000 and up stay unsigned
  }
  // No chip answers at another address: a result, and no value.
  const auto absent = control.ReadSMBusWord(0x0D, 0x50);
  EXPECT_NE(absent.result, Result::kOk);
  EXPECT_EQ(absent.value, 0u);
}

TEST_F(ApiTest, BlocksRoundTripFromSpanToVector) {
  const std::vector<std::vector<uint8_t>> blocks = {{}, {0x7F}, {1, 2, 0x80, 0xFF}, std::vector<uint8_t>(98, 0xA5)};
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.size());
    ASSERT_EQ(control.WriteSMBusBlock(0x44, block), Result::kOk);
    const auto read = control.ReadSMBusBlock(0x44);
    EXPECT_EQ(read.result, Result::kOk);
    EXPECT_EQ(read.value, block);
  }
  ASSERT_EQ(control.SetQD5140Name("line 3"), Result::kOk);
  EXPECT_EQ(control.GetQD5140Name().value, "line 3");
}

TEST_F(ApiTest, ArgumentsTheControlRefusesAreResults) {
  const std::vector<uint8_t> too_long(99, 0);
  const std::vector<uint8_t> beyond_a_short(40000, 0);
  const std::vector<uint32_t> words(32, 0);
  struct Case {
    const char* name;
    std::function<Result()> call;
    Result expected;
  };
  const Case cases[] = {
      {"block of 99 bytes", [&] { return control.WriteSMBusBlock(0x44, too_long); }, Result::kTooLong},
      {"length no short holds", [&] { return control.WriteSMBusBlock(0x44, beyond_a_short); }, Result::kBadArgument},
      {"a line state is not read", [&] { return control.ReadOneWire(veltorw::OneWireType::kLo, 0).result; },
       Result::kBadArgument},
      {"address no long holds",
       [&] { return control.ProgramFlash(0x80000000u, 0, too_long, 0, words); }, Result::kBadArgument},
      {"read size no long holds",
       [&] { return control.ReadFlash(kDataFlashStart, 0, 0x80000000u, 32).result; }, Result::kBadArgument},
      {"delay below -1", [&] { return control.ConfigureTarget({.pf_mass_erase_delay = -2}); }, Result::kBadDelay},
      {"no such file", [&] { return control.ProgramFromSrec("/nonexistent/firmware.srec"); }, Result::kSrecOpen},
      // Arrays the control's checks refuse (fewer than two elements) and sizes its shorts cannot hold.
      {"empty packet", [&] { return control.PutPacket({}).result; }, Result::kBadArgument},
      {"one-byte packet buffer", [&] { return control.GetPacket(1).result; }, Result::kBadArgument},
      {"one-byte write-then-read block",
       [&] { return control.WriteReadI2CBusBlock(0x10, 1, 1, std::vector<uint8_t>{7}).result; }, Result::kBadArgument},
      {"write size no short holds",
       [&] { return control.WriteReadI2CBusBlock(0x10, 40000, 1, too_long).result; }, Result::kBadArgument},
      {"one instruction word",
       [&] { return control.ProgramFlash(kDataFlashStart, 0, too_long, 0, std::vector<uint32_t>{0}); },
       Result::kBadArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  // The board is still there and answers.
  EXPECT_EQ(control.ReadSMBusWord(0x0D).result, Result::kOk);
}

TEST_F(ApiTest, OpenAndCloseResultsHaveTheirOwnTexts) {
  EXPECT_EQ(control.OpenDevice(kInstantBoard), OpenResult::kAlreadyOpen);
  EXPECT_EQ(control.CloseDevice(), OpenResult::kOk);
  EXPECT_EQ(control.CloseDevice(), OpenResult::kNotOpen);
  EXPECT_EQ(control.OpenDevice("nosuchboard:"), OpenResult::kUnknownBoard);
  // The board lists, as names.
  const std::vector<std::string> boards = control.GetAllBoards();
  EXPECT_NE(std::find(boards.begin(), boards.end(), "emu"), boards.end());
  // The same list with each board's product, straight from the driver.
  std::vector<std::string> listed;
  for (const veltorw::Board& board : veltorw::ListBoards()) {
    listed.push_back(board.name);
    if (board.name == "emu") {
      EXPECT_EQ(board.product, "");
    }
  }
  EXPECT_EQ(listed, boards);
  Open(kInstantBoard);

  // The same numbers mean different things as a method result and as an open/close result.
  struct Texts {
    int number;
    const char* method_text;  // a part of ResultText
    const char* open_text;    // a part of OpenResultText
  };
  const Texts table[] = {
      {0, "success", "success"},
      {2, "fewer bytes", "cannot connect"},
      {3, "0x91", "open already"},
      {5, "0x95", "no board is open"},
      {7, "refused", "board in use"},
      {11, "differs", "driver result 11"},
      {34, "cancel", "driver result 34"},
  };
  for (const Texts& t : table) {
    EXPECT_NE(veltorw::ResultText(static_cast<Result>(t.number)).find(t.method_text), std::string::npos)
        << t.number << ": " << veltorw::ResultText(static_cast<Result>(t.number));
    EXPECT_NE(veltorw::OpenResultText(static_cast<OpenResult>(t.number)).find(t.open_text), std::string::npos)
        << t.number << ": " << veltorw::OpenResultText(static_cast<OpenResult>(t.number));
  }
}

TEST_F(ApiTest, ProgramsComparesAndReadsBackWithProgress) {
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  const auto count = [&](uint32_t received, uint32_t total) {
    reports.emplace_back(received, total);
    return true;
  };
  ASSERT_EQ(control.ProgramFromSrec(kFirmware, count), Result::kOk);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().first, 0u);
  EXPECT_GT(reports.back().second, 0u);
  EXPECT_EQ(reports.back().first, reports.back().second);  // the last report is the whole run

  reports.clear();
  EXPECT_EQ(control.CompareSrecWithCfg(kFirmware, "", "", count), Result::kOk);
  EXPECT_FALSE(reports.empty());
  EXPECT_FALSE(InstructionFlashErased());

  // What ReadFlash gives back programs the same chip again and compares equal.
  const auto read = control.ReadFlash(kDataFlashStart, 0, kDataFlashBytes, kReadWords);
  ASSERT_EQ(read.result, Result::kOk);
  EXPECT_EQ(read.value.data.size(), kDataFlashBytes);
  ASSERT_EQ(read.value.instruction.size(), kReadWords);
  std::vector<uint32_t> words = read.value.instruction;
  for (uint32_t& w : words) w &= kWordBits;
  ASSERT_EQ(control.ProgramFlash(kDataFlashStart, 0, read.value.data, kReservedDataBytes, words), Result::kOk);
  EXPECT_EQ(control.CompareSrecWithCfg(kFirmware, "", ""), Result::kOk);
}

TEST_F(ApiTest, ReadFlashReturnsExactlyTheSizesAskedPastWholeRows) {
  ASSERT_EQ(control.ProgramFromSrec(kFirmware), Result::kOk);
  const auto whole = control.ReadFlash(kDataFlashStart, 0, kDataFlashBytes, kReadWords);
  ASSERT_EQ(whole.result, Result::kOk);
  for (uint32_t count : {1u, 5u, 31u, 33u, 100u, 1000u}) {
    SCOPED_TRACE(count);
    const auto part = control.ReadFlash(kDataFlashStart, 0, count, count);
    ASSERT_EQ(part.result, Result::kOk);
    EXPECT_EQ(part.value.data, std::vector<uint8_t>(whole.value.data.begin(), whole.value.data.begin() + count));
    EXPECT_EQ(part.value.instruction,
              std::vector<uint32_t>(whole.value.instruction.begin(), whole.value.instruction.begin() + count));
  }
}

TEST_F(ApiTest, ProgressThatReturnsFalseCancelsAndLeavesTheFlashErased) {
  ASSERT_EQ(control.ProgramFromSrec(kFirmware), Result::kOk);
  control.CloseDevice();
  Open(kPacedBoard);
  int calls = 0;
  const auto cancel = [&](uint32_t, uint32_t) {
    ++calls;
    return false;
  };
  EXPECT_EQ(control.ProgramFromSrec(kFirmware, cancel), Result::kCancelled);
  EXPECT_EQ(calls, 1);  // asked once: no report after it
  EXPECT_TRUE(InstructionFlashErased());
  // A cancel does not carry over: the next run completes.
  EXPECT_EQ(control.WriteSMBusWord(0x40, 1), Result::kOk);
}

TEST_F(ApiTest, EveryMethodReachesItsRow) {
  // Each method reaches its host function with the board open, and none throws.
  const std::vector<uint8_t> bytes = {1, 2, 3};
  const std::vector<uint32_t> words(32, kErasedWord);
  const std::vector<std::function<void()>> calls = {
      [&] { control.GetFreeBoards(); },
      [&] { control.GetAllBoards(); },
      [&] { control.PutPacket(bytes); },
      [&] { control.GetPacket(4); },
      [&] { control.CheckForError(); },
      [&] { control.Delay(1); },
      [&] { control.GetQD5140Version(); },
      [&] { control.BlastPackets("/nonexistent"); },
      [&] { control.GPIOWrite(0xFF, 0x0F); },
      [&] { control.GPIORead(0xFF); },
      [&] { control.GPIOMask(0xFF); },
      [&] { control.GetQD5140Name(); },
      [&] { control.SetQD5140Name("x"); },
      [&] { control.AboutBox(); },
      [&] { control.WriteSMBusWord(0x40, 1); },
      [&] { control.ReadSMBusWord(0x40); },
      [&] { control.WriteSMBusBlock(0x44, bytes); },
      [&] { control.ReadSMBusBlock(0x44); },
      [&] { control.WriteSMBusCmd(0x44); },
      [&] { control.WriteReadI2CBusBlock(0x10, 3, 2, bytes); },
      [&] { control.ReadI2CBusBlock(0x10, 2); },
      [&] { control.ReadI2CBusBlockNcmd(2); },
      [&] { control.WriteI2CBusBlock(0x10, bytes); },
      [&] { control.I2CReadWrite(veltorw::I2COperation::kReadByte, 0xA0, 0); },
      [&] { control.I2CReadBlock(0, 4, 0xA0); },
      [&] { control.I2CWriteBlock(0, bytes, 0xA0); },
      [&] { control.WriteOneWire(veltorw::OneWireType::kHDQ8, 0x10, 1); },
      [&] { control.ReadOneWire(veltorw::OneWireType::kHDQ8, 0x10); },
      [&] { control.ProgramFromSrecWithCfg(kFirmware, "", ""); },
      [&] { control.ProgramFlash(kDataFlashStart, 0, bytes, 0, words); },
      [&] { control.ReadFlash(kDataFlashStart, 0, 32, 32); },
      [&] { control.MassEraseOption(true); },
      [&] { control.ConfigureTarget({}); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_NO_THROW(calls[i]()) << "call " << i;
  }
  const auto version = control.GetQD5140Version();
  EXPECT_EQ(version.result, Result::kOk);
  EXPECT_NE(version.value.version, 0u);
}

TEST(ApiConnection, EveryControlReachesTheOneBoard) {
  Control first;
  ASSERT_EQ(first.OpenDevice(kInstantBoard), OpenResult::kOk);
  {
    Control second;
    EXPECT_EQ(second.OpenDevice(kInstantBoard), OpenResult::kAlreadyOpen);
    ASSERT_EQ(second.WriteSMBusWord(0x40, 0xBEEF), Result::kOk);
  }
  // The second's end left the board open for the first.
  EXPECT_EQ(first.ReadSMBusWord(0x40).value, 0xBEEFu);
  EXPECT_EQ(first.CloseDevice(), OpenResult::kOk);
}

TEST(ApiConnection, CallsFromManyThreadsAreTakenOneAtATime) {
  Control opener;
  ASSERT_EQ(opener.OpenDevice(kInstantBoard), OpenResult::kOk);
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      Control mine;  // each thread its own object, all on the one board
      const auto command = static_cast<uint8_t>(0x40 + t);
      for (int round = 0; round < kRounds; ++round) {
        const auto word = static_cast<uint16_t>(t * 1000 + round);
        const bool same = mine.WriteSMBusWord(command, word) == Result::kOk && mine.ReadSMBusWord(command).value == word;
        mismatches[t] += same ? 0 : 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
  EXPECT_EQ(opener.CloseDevice(), OpenResult::kOk);
}

TEST(ApiConnection, TheLastControlToEndClosesTheBoard) {
  {
    Control only;
    ASSERT_EQ(only.OpenDevice(kInstantBoard), OpenResult::kOk);
  }
  Control next;
  EXPECT_EQ(next.CloseDevice(), OpenResult::kNotOpen);
}

// The board is the process's that opened it: in a forked child every call is refused with a
// clear error (the parent's link would answer someone else), and the child's Controls end without
// closing the parent's board.
TEST(ApiConnection, AForkedChildIsRefusedAndLeavesTheParentsBoardOpen) {
  Control parent;
  ASSERT_EQ(parent.OpenDevice(kInstantBoard), OpenResult::kOk);
  ASSERT_EQ(parent.WriteSMBusWord(0x41, 0x1234), Result::kOk);
  // The child's verdict comes through a pipe, not its exit status, which a sanitizer's report
  // on the threads the child did not inherit may replace.
  enum ChildVerdict : char { kRefused = 'r', kCalled = 'c', kOtherError = 'e' };
  int verdict_pipe[2];
  ASSERT_EQ(::pipe(verdict_pipe), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char verdict = kRefused;
    for (int round = 0; round < 2 && verdict == kRefused; ++round) {
      try {
        Control mine;  // a new member in the child, as well as the inherited one
        (void)(round == 0 ? parent : mine).ReadSMBusWord(0x41);
        verdict = kCalled;
      } catch (const std::runtime_error& error) {
        verdict = std::string(error.what()).find("forked") != std::string::npos ? kRefused : kOtherError;
      } catch (...) {
        verdict = kOtherError;
      }
    }
    (void)!::write(verdict_pipe[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(verdict_pipe[1]);
  char verdict = 0;
  EXPECT_EQ(::read(verdict_pipe[0], &verdict, 1), 1);
  ::close(verdict_pipe[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(verdict, kRefused);
  EXPECT_EQ(parent.ReadSMBusWord(0x41).value, 0x1234u);
  EXPECT_EQ(parent.CloseDevice(), OpenResult::kOk);
}

}  // namespace
