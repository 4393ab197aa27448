// The word, byte and block verbs against the kernel's i2c-stub, a real i2c-dev bus with a chip of
// registers at 7-bit 0x0b, where the machine has it (`modprobe i2c-stub chip_addr=0x0b`); skipped
// with a message where it has not. Not under umockdev: this is the kernel's own node.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bus/bus.h"
#include "driver/install.h"
#include "driver/open_failure.h"
#include "link/driver.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "tests/bus/bus_fixture.h"
#include "tests/i2c/open_board.h"

namespace velto::testing {
namespace {

using bus::VectorOut;

constexpr char kStubName[] = "SMBus stub driver";
constexpr short kChip = 0x16;  // 7-bit 0x0b
constexpr uint32_t kSettleMs = 50;

// The board name of the stub's bus, or "" when the kernel has none.
std::string StubBoard() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/i2c-dev", ec)) {
    std::ifstream name_file(entry.path() / "name");
    std::string name;
    std::getline(name_file, name);
    const std::string node = entry.path().filename().string();
    if (name == kStubName) return "i2c:/dev/" + node;
  }
  return "";
}

TEST(I2cStub, WordByteAndBlockVerbsOnTheKernelsStub) {
  const std::string board = StubBoard();
  if (board.empty()) GTEST_SKIP() << "i2c-stub is not loaded here (modprobe i2c-stub chip_addr=0x0b where the kernel allows it)";
  if (OpenBoard(board) != 0) GTEST_SKIP() << "i2c-stub's node cannot be opened: " << driver::LastOpenFailure();

  ASSERT_EQ(bus::WriteSMBusWord(0x20, 0x1234, kChip), 0);
  short word = 0;
  ASSERT_EQ(bus::ReadSMBusWord(0x20, word, kChip), 0);
  EXPECT_EQ(word, 0x1234);
  short byte = 0x5A;
  ASSERT_EQ(bus::I2CReadWrite(bus::vb_I2C_EE_WR_BYTE, kChip, 0x30, byte), 0);
  short got = 0;
  ASSERT_EQ(bus::I2CReadWrite(bus::vb_I2C_EE_RD_BYTE, kChip, 0x30, got), 0);
  EXPECT_EQ(got, 0x5A);
  const Bytes block = {1, 2, 3, 4};
  ASSERT_EQ(bus::WriteI2CBusBlock(0x40, block, 4, kChip), 0);
  platform::SleepMs(kSettleMs);
  EXPECT_EQ(link::CheckForError(), 0);
  VectorOut back;
  short len = 4;
  ASSERT_EQ(bus::ReadI2CBusBlock(0x40, back, len, kChip), 0);
  EXPECT_EQ(back.bytes(), Bytes({1, 2, 3, 4}));
  bus::CloseDevice();
}

}  // namespace
}  // namespace velto::testing
