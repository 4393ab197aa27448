// The flash methods against the emulated board at scale 0 with real threads on a virtual clock:
// a maximal image round trip, the erase modes, the delays the chip needs, and the fault matrix
// with the state the finisher leaves the emulated flash in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "automation/automation.h"
#include "automation/owned_variant.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "flash/flash_methods.h"
#include "flash/run_state.h"
#include "flash/srec_file_name.h"
#include "link/packet.h"
#include "link/result_codes.h"
#include "tests/files/file_fixtures.h"
#include "tests/flash/run_harness.h"

namespace velto::flash::testing {
namespace {
namespace rc = link::rc;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLastRowDevice = 0x0300;  // any type of the last geometry row: 2048 bytes at 0x4000
// 768 rows of 32 words, 24576 words in total.
constexpr int kMaxWords = 768 * 32;

struct Image {
  std::vector<uint32_t> words;  // 22-bit
  Bytes data_flash;             // 2048 bytes from 0x4000
};

// Both patterns are computed from the index, so every run builds the same image and a word or byte
// that lands at the wrong place is likely to show up in a comparison.
Image MaximalImage() {
  Image image{std::vector<uint32_t>(kMaxWords), Bytes(2048)};
  // The product wraps at 32 bits, then the shift and the mask keep 22 of its bits. For i = 1,
  // 0x9E3779B1 >> 7 is 0x13C6EF3, which the mask cuts to 0x3C6EF3.
  for (int i = 0; i < kMaxWords; ++i) image.words[i] = (static_cast<uint32_t>(i) * 2654435761u >> 7) & 0x3FFFFF;
  for (int i = 0; i < 2048; ++i) image.data_flash[i] = static_cast<uint8_t>(i * 13 + 7);
  return image;
}

// Writes S3 records of up to 16 data bytes. An instruction word takes four bytes, a zero and then
// its 22 bits with the high byte first, so word w sits at 0x100000 + 4 * w: the second record,
// from word 4, starts at 0x100010. Data flash keeps its own addresses from 0x4000.
std::string SrecText(const Image& image) {
  std::string text;
  for (size_t w = 0; w < image.words.size(); w += 4) {
    Bytes data;
    // The second bound lets the last record be shorter when the word count is not a multiple of
    // four.
    for (size_t k = w; k < w + 4 && k < image.words.size(); ++k) {
      uint32_t v = image.words[k];
      data.insert(data.end(), {0x00, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    text += files::testing::Record('3', 0x100000 + static_cast<uint32_t>(w) * 4, data);
  }
  // This loop has no such bound: the data flash size must be a multiple of 16, or the last slice
  // would run past its end.
  for (size_t i = 0; i < image.data_flash.size(); i += 16) {
    text += files::testing::Record('3', 0x4000 + static_cast<uint32_t>(i), Bytes(image.data_flash.begin() + i, image.data_flash.begin() + i + 16));
  }
  // The end record counts five bytes, four of address and one of checksum; the checksum is the
  // complement of their sum, ~0x05 = 0xFA.
  return text + "S70500000000FA\n";
}

// Opens the emulated board through the idle-tracking driver on a virtual clock, and gives the
// tests direct access to the chip's memory to plant or inspect contents behind the flash methods'
// back.
class EmulatorTest : public ::testing::Test {
 protected:
  EmulatorTest() {
    char pattern[] = "/tmp/velto_flash_XXXXXX";
    dir_ = mkdtemp(pattern);
    driver::InstallAsDefault();
    clock.Track(&tracker);
    // The run states, delays and erase option outlive a test. A cancelled run may leave its flag
    // set, and the delay test ends with a shortened mass erase delay, so they are put back here.
    ProgramState().Cancel = false;
    ReadState().Cancel = false;
    target::ResetTargetDelays();
    target::MassEraseOption(1);
  }
  // The device is opened here and not in the constructor because a failed ASSERT returns from its
  // function, and gtest then skips the test body.
  void SetUp() override {
    ASSERT_EQ(tracker.OpenDevice("emu?scale=0"), 0);
    board = driver::OpenEmulatedBoard();
    ASSERT_NE(board, nullptr);
    board->chip().set_device_type(kLastRowDevice);
  }
  ~EmulatorTest() override {
    tracker.CloseDevice();
    std::filesystem::remove_all(dir_);
  }
  std::string WriteSrec(const Image& image) {
    std::string path = dir_ + "/image.srec";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed out.
    std::ofstream(path) << SrecText(image);
    return path;
  }
  bool InstrErased() const {
    for (uint32_t w : board->chip().instr_flash()) {
      if (w != 0x3FFFFF) return false;
    }
    return true;
  }

  // Declaration order matters: the scoped clock refers to `clock`, so it must be built after it
  // and destroyed before it.
  RunClock clock;
  platform::ScopedClock scoped{clock};
  IdleTrackingDriver tracker{driver::LibraryDriver()};
  RecordingUi ui;
  emu::Board* board = nullptr;
  std::string dir_;
};

TEST_F(EmulatorTest, MaximalImageProgramsReadsBackAndCompares) {
  const Image image = MaximalImage();
  const std::string path = WriteSrec(image);
  ASSERT_EQ(ProgramFromSrec(path.c_str()), rc::kOk);
  EXPECT_EQ(CurrentSrecFileName(), path);

  bus::VectorOut df, instr(sizeof(uint32_t));
  int32_t df_size = 2048, instr_size = kMaxWords;
  ASSERT_EQ(ReadFlash(0x4000, 0, df, df_size, instr, instr_size, 0x17), rc::kOk);
  const std::vector<uint32_t> words = instr.words();
  EXPECT_TRUE(std::equal(image.data_flash.begin(), image.data_flash.end(), df.bytes().begin()));
  EXPECT_TRUE(std::equal(image.words.begin(), image.words.end(), words.begin()));

  EXPECT_EQ(CompareSrecWithCfg(path.c_str(), "", ""), rc::kOk);
  // Flipping a bit with XOR changes the word whatever it holds. Index 24571 lies in the last row,
  // 767, so the compare must get that far to report the mismatch.
  board->chip().instr_flash()[kMaxWords - 5] ^= 0x10;
  EXPECT_EQ(CompareSrecWithCfg(path.c_str(), "", ""), rc::kCompareMismatch);
}

TEST_F(EmulatorTest, RowEraseSparesTheReservedRowsMassEraseDoesNot) {
  for (bool mass : {false, true}) {
    SCOPED_TRACE(mass ? "mass" : "rows");
    target::MassEraseOption(mass ? 1 : 0);
    // The flash starts as zeros and the data to program is all 0xFF, so a byte that reads 0xFF
    // afterwards shows that its row was erased.
    std::fill(board->chip().data_flash().begin(), board->chip().data_flash().end(), 0x00);
    const std::vector<uint8_t> df(2048, 0xFF);
    const std::vector<uint32_t> instr(64, 0);
    ASSERT_EQ(ProgramFlash(0x4000, 0, df, 0, 64, bus::WordsIn(instr), 0, 0x17), rc::kOk);
    const Bytes& flash = board->chip().data_flash();
    EXPECT_EQ(std::count(flash.begin(), flash.begin() + 1984, 0xFF), 1984);
    // The 64 reserved bytes are the tail from offset 1984: they keep their zeros under row erase
    // and turn 0xFF under mass erase.
    EXPECT_EQ(std::count(flash.begin() + 1984, flash.end(), mass ? 0xFF : 0x00), 64);
  }
}

TEST_F(EmulatorTest, ProgramFromSrecResetsTheDelaysWithCfgKeepsThemAndTooShortOnesFail) {
  Image image = MaximalImage();
  image.words.resize(200);
  const std::string path = WriteSrec(image);
  ASSERT_EQ(target::ConfigureTarget(-1, 1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1), rc::kOk);  // 10 units
  EXPECT_EQ(ProgramFromSrec(path.c_str()), rc::kOk);
  EXPECT_EQ(target::Config().PFMassEraseDelay, target::kDefaultPFMassEraseDelay);

  // Shortened again because the run above has put the default back.
  ASSERT_EQ(target::ConfigureTarget(-1, 1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1), rc::kOk);
  EXPECT_EQ(ProgramFromSrecWithCfg(path.c_str(), "", ""), 94);  // the busy chip's refusal, failure map
  EXPECT_EQ(target::Config().PFMassEraseDelay, 10u);
}

// ----- the fault matrix against the emulated board -----

struct BoardFault {
  const char* name;
  const char* faults;  // armed on the emulated board ("" for none)
  bool cancel;         // the user presses Cancel when the first instruction row goes out
  int program_code;
  bool instr_erased;   // the emulated instruction flash after the run
  int read_code;
};

// The 192 words of the run make six rows tagged 1 to 6, sent as 3, 4, 5, 6, 1, 2. A fault at tag 3
// therefore hits the first instruction row, and one at tag 2 the last. The codes 85 and 90 are the
// hex digits of 0x85 and 0x90 read as decimal, not their values 133 and 144.
const BoardFault kBoardFaults[] = {
    {"AnswerDropped", "drop@tag=2", false, rc::kNoAnswer, true, 0},
    {"FailureF", "error:0x93@tag=3", false, rc::kAdapterStatus1, true, 0},
    {"FailureM", "m:0x85@tag=3", false, 85, true, 0},
    {"FailureC3", "c3:0x90@tag=3", false, 90, true, 0},
    {"PartialPut", "partial:5@put=80", false, rc::kNoAnswer, true, 0},
    {"Cancel", "", true, rc::kCancelled, true, 0},
};

class BoardFaultTest : public EmulatorTest, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(BoardFaultTest, ProgrammingEndsWithItsCodeAndLeavesTheFlashAsTheFinisherSays) {
  const BoardFault& f = GetParam();
  std::vector<uint32_t> elements(192);
  // The largest value, 191 * 7919 = 1512529, is below 0x3FFFFF, so no element looks erased and a
  // row left programmed would make InstrErased() false.
  for (size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<uint32_t>(i * 7919) & 0x3FFFFF;
  std::vector<uint8_t> df(2048, 0xFF);
  std::fill(df.begin(), df.begin() + 64, 0x5A);
  if (*f.faults) {
    ASSERT_TRUE(board->faults().Arm(f.faults));
  }
  if (f.cancel) {
    tracker.on_put = [this](const std::vector<uint8_t>& put) {
      // The tag is tested first, so other puts do not wait. Cancel is set once the view is open,
      // because a starting view clears the flag and an earlier request could be lost.
      if (link::PacketTag(put.data()) == 3 && ui.WaitOpened()) ProgramState().Cancel = true;
    };
  }
  EXPECT_EQ(ProgramFlash(0x4000, 0, df, 0, 64, bus::WordsIn(elements), 0, 0x17), f.program_code);
  EXPECT_EQ(InstrErased(), f.instr_erased);
  EXPECT_FALSE(ProgramState().ReceiverRunning);
}

// The lambda turns the row's name into part of the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Matrix, BoardFaultTest, ::testing::ValuesIn(kBoardFaults),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadBoardFault {
  const char* name;
  const char* faults;
  bool cancel;
  int code;
};

const ReadBoardFault kReadBoardFaults[] = {
    {"AnswerDropped", "drop@tag=0x1201", false, rc::kNoAnswer},
    {"FailureF", "error:0x93@tag=0x1201", false, rc::kAdapterStatus1},
    {"FailureM", "m:0x85@tag=0x1201", false, 85},
    {"FailureC3", "c3:0x90@tag=0x1201", false, 90},
    {"PartialPut", "partial:3@put=5", false, rc::kNoAnswer},
    {"Cancel", "", true, rc::kCancelled},
};

class ReadBoardFaultTest : public EmulatorTest, public ::testing::WithParamInterface<ReadBoardFault> {};

TEST_P(ReadBoardFaultTest, ReadBackEndsWithItsCodeAndLeavesTheFlashAlone) {
  const ReadBoardFault& f = GetParam();
  // Word 40 is word 8 of row 1, inside the eight rows requested below. A read that ended by
  // erasing, as a failed programming run does, would wipe this marker.
  board->chip().instr_flash()[40] = 0x123456;
  if (*f.faults) {
    ASSERT_TRUE(board->faults().Arm(f.faults));
  }
  if (f.cancel) {
    tracker.on_put = [this](const std::vector<uint8_t>& put) {
      if (link::PacketTag(put.data()) == 0x1201 && ui.WaitOpened()) ReadState().Cancel = true;
    };
  }
  bus::VectorOut df, instr(sizeof(uint32_t));
  // Room for 64 data flash bytes and 256 instruction words, eight rows of 32.
  int32_t df_size = 64, instr_size = 8 * 32;
  EXPECT_EQ(ReadFlash(0x4000, 0, df, df_size, instr, instr_size, 0x17), f.code);
  EXPECT_EQ(board->chip().instr_flash()[40], 0x123456u);
  // The receiver must have stopped by the time the call returns, also after a fault or a cancel.
  EXPECT_FALSE(ReadState().ReceiverRunning);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ReadBoardFaultTest, ::testing::ValuesIn(kReadBoardFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::flash::testing
