// Flash runs on an i2c:N board over an emulated i2c-dev node: the same run leaves the chip behind
// the node byte for byte as it leaves the emulated board; a bus that cannot carry the rows refuses
// the run before anything is erased; a bus that goes away mid-run ends it with its failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "automation/owned_variant.h"
#include "bus/adapter.h"
#include "driver/bus_info.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "flash/flash_methods.h"
#include "link/driver.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "target/target_commands.h"
#include "target/target_config.h"
#include "tests/files/file_fixtures.h"
#include "tests/i2c/open_board.h"
#include "tests/support/emulated_i2c_node.h"

namespace velto::testing {
namespace {

namespace rc = link::rc;
using files::testing::Bytes;

constexpr uint16_t kDeviceType = 0x0300;  // the last geometry row: 2048 bytes of data flash at 0x4000
constexpr uint32_t kDataFlashStart = 0x4000;
constexpr int kDataFlashBytes = 2048;
constexpr int kRows = 48;
constexpr int kWords = kRows * target::kWordsPerRow;
constexpr uint32_t kInstrBase = 0x100000;  // where the S-records put instruction word 0
constexpr double kDelayScale = 0.01;       // the chip's delays at a hundredth of their time
constexpr int kNotCarriedFailure = 97;     // adapter code 0x97 in a flash stream
constexpr int kBusFailureFailure = 99;     // adapter code 0x99

// An image of kRows rows and the whole data flash, as S-records.
std::string ImageText() {
  std::string text;
  for (int w = 0; w < kWords; w += 4) {
    Bytes data;
    for (int k = w; k < w + 4; ++k) {
      const uint32_t v = (static_cast<uint32_t>(k) * 2654435761u >> 9) & target::kInstrWordMask;
      data.insert(data.end(), {0x00, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
    text += files::testing::Record('3', kInstrBase + static_cast<uint32_t>(w) * 4, data);
  }
  for (int i = 0; i < kDataFlashBytes; i += 16) {
    Bytes data(16);
    for (int k = 0; k < 16; ++k) data[k] = static_cast<uint8_t>((i + k) * 13 + 7);
    text += files::testing::Record('3', kDataFlashStart + static_cast<uint32_t>(i), data);
  }
  return text + "S70500000000FA\n";
}


// What one program, compare and read-flash leave: the results, the chip's two flashes and what
// read-flash gave back.
struct RunOutcome {
  int program = -1;
  int compare = -1;
  int read = -1;
  std::vector<uint32_t> instr;
  Bytes data_flash;
  std::vector<uint32_t> read_words;
  Bytes read_bytes;
};

class I2cFlash : public ::testing::Test {
 protected:
  I2cFlash() {
    char pattern[] = "/tmp/velto_i2c_flash_XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/image.srec";
    std::ofstream(path_) << ImageText();
    target::ResetTargetDelays();
    target::MassEraseOption(1);
  }
  ~I2cFlash() override {
    bus::CloseDevice();
    std::filesystem::remove_all(dir_);
  }

  // Program, compare and read back on the open board.
  void Run(RunOutcome& out) {
    out.program = flash::ProgramFromSrec(path_.c_str());
    out.compare = flash::CompareSrecWithCfg(path_.c_str(), "", "");
    bus::VectorOut df, instr(sizeof(uint32_t));
    int32_t df_size = kDataFlashBytes, instr_size = kWords;
    out.read = flash::ReadFlash(kDataFlashStart, 0, df, df_size, instr, instr_size, link::kTargetAddr);
    if (out.read != rc::kOk) return;
    const std::vector<uint32_t> words = instr.words();
    out.read_bytes.assign(df.bytes().begin(), df.bytes().begin() + df_size);
    out.read_words.assign(words.begin(), words.begin() + instr_size);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(I2cFlash, AFullRunLeavesTheChipAsOnTheEmulatedBoard) {
  RunOutcome emulated;
  ASSERT_EQ(OpenBoard("emu?scale=0"), 0);
  emu::Board* board = driver::OpenEmulatedBoard();
  ASSERT_NE(board, nullptr);
  board->chip().set_device_type(kDeviceType);
  Run(emulated);
  emulated.instr.assign(board->chip().instr_flash().begin(), board->chip().instr_flash().end());
  emulated.data_flash = board->chip().data_flash();
  bus::CloseDevice();
  ASSERT_EQ(emulated.program, rc::kOk);

  EmulatedI2cNode node({.mode = emu::ChipMode::kFlash, .delay_scale = kDelayScale});
  ASSERT_TRUE(node.ok()) << node.error();
  node.chip().set_device_type(kDeviceType);
  ASSERT_EQ(OpenBoard(node.board()), 0);
  RunOutcome real;
  Run(real);
  bus::CloseDevice();
  EXPECT_EQ(real.program, rc::kOk) << driver::TakeBusMessage();
  EXPECT_EQ(real.compare, rc::kOk);
  EXPECT_EQ(real.read, rc::kOk);
  std::lock_guard<std::mutex> lock(node.mutex());
  EXPECT_TRUE(std::equal(emulated.instr.begin(), emulated.instr.end(), node.chip().instr_flash().begin()));
  EXPECT_EQ(node.chip().data_flash(), emulated.data_flash);
  EXPECT_EQ(real.read_words, emulated.read_words);
  EXPECT_EQ(real.read_bytes, emulated.read_bytes);
}

TEST_F(I2cFlash, AnSmbusOnlyBusRefusesTheRunBeforeAnythingIsErased) {
  EmulatedI2cNode node({.functions = kSmbusOnlyFunctions, .mode = emu::ChipMode::kFlash, .delay_scale = kDelayScale});
  ASSERT_TRUE(node.ok()) << node.error();
  node.chip().set_device_type(kDeviceType);
  node.chip().instr_flash().fill(0x123456);
  std::fill(node.chip().data_flash().begin(), node.chip().data_flash().end(), 0x42);
  ASSERT_EQ(OpenBoard(node.board()), 0);
  EXPECT_EQ(flash::ProgramFromSrec(path_.c_str()), kNotCarriedFailure);
  const std::string message = driver::TakeBusMessage();
  bus::CloseDevice();

  EXPECT_NE(message.find("refused before anything is erased"), std::string::npos) << message;
  for (const NodeTransfer& t : node.transfers()) {
    const bool erase = t.command == target::EraseInstrFlash || t.command == target::EraseDataFlash ||
                       t.command == target::EraseDataFlashRow;
    const bool program = t.command == target::ProgramInstrRow || t.command == target::ProgramDataFlashRow;
    EXPECT_FALSE(!t.read && (erase || program)) << t.text;
  }
  std::lock_guard<std::mutex> lock(node.mutex());
  EXPECT_EQ(node.chip().instr_flash()[0], 0x123456u);
  EXPECT_EQ(node.chip().data_flash()[0], 0x42);
}

TEST_F(I2cFlash, ABusThatGoesAwayMidRunEndsItWithItsFailure) {
  EmulatedI2cNode node({.mode = emu::ChipMode::kFlash, .delay_scale = kDelayScale});
  ASSERT_TRUE(node.ok()) << node.error();
  node.chip().set_device_type(kDeviceType);
  ASSERT_EQ(OpenBoard(node.board()), 0);
  node.FailTransfers(200, ENODEV, -1);  // well into the rows
  EXPECT_EQ(flash::ProgramFromSrec(path_.c_str()), kBusFailureFailure);
  EXPECT_NE(driver::TakeBusMessage().find("errno 19"), std::string::npos);
  bus::CloseDevice();  // before the node goes
}

}  // namespace
}  // namespace velto::testing
