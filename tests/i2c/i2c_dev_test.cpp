// The bus methods on an i2c:N board: the adapter in process over an i2c-dev node that umockdev
// emulates, the emulated chip behind it. Round trips of each method family, the address byte's
// 7-bit rule, the errno table, retries, what a bus cannot carry, and the board list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "bus/bus.h"
#include "driver/board_name.h"
#include "driver/board_product.h"
#include "driver/bus_info.h"
#include "driver/i2c_buses.h"
#include "driver/install.h"
#include "driver/open_failure.h"
#include "link/driver.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "target/target_commands.h"
#include "tests/bus/bus_fixture.h"
#include "tests/i2c/open_board.h"
#include "tests/support/emulated_i2c_node.h"

namespace velto::testing {
namespace {

namespace rc = link::rc;
using bus::VectorOut;

constexpr short kNormal = 0x16;
constexpr short kFlashAddress = 0x17;
constexpr short kMemory = 0xA0;
constexpr int kNotCarriedCode = rc::kAdapterOtherError;  // adapter code 0x97 in a single transaction
constexpr uint32_t kSettleMs = 50;

// What a write that expects no answer left waiting, looked at after the 50 ms the I2C methods wait:
// the bus works on its own thread.
int ErrorAfterWrite() {
  platform::SleepMs(kSettleMs);
  return link::CheckForError();
}


class I2cBoard : public ::testing::Test {
 protected:
  void Start(NodeOptions options, const std::string& board_options = "") {
    node_ = std::make_unique<EmulatedI2cNode>(std::move(options));
    ASSERT_TRUE(node_->ok()) << node_->error();
    ASSERT_EQ(OpenBoard(node_->board(board_options)), 0) << driver::LastOpenFailure();
  }
  void TearDown() override { bus::CloseDevice(); }
  size_t Transfers() const { return node_->transfers().size(); }

  std::unique_ptr<EmulatedI2cNode> node_;
};

TEST_F(I2cBoard, SmbusWordsBlocksAndCommandsRoundTrip) {
  Start({.mode = emu::ChipMode::kNormal});
  ASSERT_EQ(bus::WriteSMBusWord(0x20, 0x1234, kNormal), 0);
  short word = 0;
  ASSERT_EQ(bus::ReadSMBusWord(0x20, word, kNormal), 0);
  EXPECT_EQ(word, 0x1234);

  const Bytes block = {1, 2, 3, 4, 5};
  ASSERT_EQ(bus::WriteSMBusBlock(0x44, block, 5, kNormal), 0);
  VectorOut out;
  short len = 0;
  ASSERT_EQ(bus::ReadSMBusBlock(0x44, out, len, kNormal), 0);
  EXPECT_EQ(out.bytes(), Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(bus::WriteSMBusCmd(0x30, kNormal), 0);
  EXPECT_EQ(ErrorAfterWrite(), 0);
  std::lock_guard<std::mutex> lock(node_->mutex());
  EXPECT_EQ(node_->chip().word_registers()[0x20], 0x1234);
}

TEST_F(I2cBoard, BothAddressBytesReachTheSevenBitAddress) {
  Start({.mode = emu::ChipMode::kNormal});
  for (short target : {kNormal, kFlashAddress}) {
    short word = 0;
    EXPECT_EQ(bus::ReadSMBusWord(0x09, word, target), 0) << target;
    EXPECT_EQ(word, 3800) << target;
  }
  for (const NodeTransfer& t : node_->transfers()) EXPECT_EQ(t.address7, 0x0b) << t.text;
}

TEST_F(I2cBoard, TheModeCommandSwitchesTheChipsCommandSet) {
  Start({.mode = emu::ChipMode::kNormal});
  short word = 0;
  ASSERT_EQ(bus::ReadSMBusWord(target::ReadDeviceType, word, kFlashAddress), 0);
  EXPECT_EQ(word, 50);  // in normal mode 0x17 reaches the normal view: register 0x0D, the charge
  ASSERT_EQ(bus::WriteSMBusWord(emu::kModeCommand, static_cast<short>(emu::kModeFlashWord), kNormal), 0);
  ASSERT_EQ(bus::ReadSMBusWord(target::ReadDeviceType, word, kFlashAddress), 0);
  EXPECT_EQ(word, static_cast<short>(emu::kDefaultDeviceType));
}

TEST_F(I2cBoard, I2cOverSmbusAndTheMemoryRoundTrip) {
  Start({.mode = emu::ChipMode::kNormal});
  const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(bus::WriteI2CBusBlock(0x40, data, 4, kNormal), 0);
  VectorOut back;
  short len = 4;
  ASSERT_EQ(bus::ReadI2CBusBlock(0x40, back, len, kNormal), 0);
  EXPECT_EQ(back.bytes(), Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
  // A long I2C block, more than any SMBus block holds, goes as plain I2C.
  Bytes long_block(90);
  for (size_t i = 0; i < long_block.size(); ++i) long_block[i] = static_cast<uint8_t>(i * 3);
  const Bytes long_data = long_block;
  ASSERT_EQ(bus::WriteI2CBusBlock(0x10, long_data, 90, kNormal), 0);
  len = 90;
  ASSERT_EQ(bus::ReadI2CBusBlock(0x10, back, len, kNormal), 0);
  EXPECT_EQ(back.bytes(), long_block);

  short byte = 0x5A;
  ASSERT_EQ(bus::I2CReadWrite(bus::vb_I2C_EE_WR_BYTE, kMemory, 0x10, byte), 0);
  short got = 0;
  ASSERT_EQ(bus::I2CReadWrite(bus::vb_I2C_EE_RD_BYTE, kMemory, 0x10, got), 0);
  EXPECT_EQ(got, 0x5A);
  const Bytes memory_block = {1, 2, 3};
  ASSERT_EQ(bus::I2CWriteBlock(0x20, memory_block, 3, kMemory), 0);
  VectorOut memory_back;
  short count = 3;
  ASSERT_EQ(bus::I2CReadBlock(0x20, memory_back, count, kMemory), 0);
  EXPECT_EQ(memory_back.bytes(), Bytes({1, 2, 3}));
}

// The errno a transfer meets, the result the host gets and what the message says.
struct ErrnoCase {
  const char* name;
  int error;
  int result;
  const char* message_part;
};

TEST_F(I2cBoard, EachErrnoGivesItsAnswerAndAMessage) {
  const ErrnoCase cases[] = {
      {"no acknowledge of the address", ENXIO, rc::kAdapterStatus1, "7-bit 0x0b (address byte 0x16)"},
      {"no acknowledge of a byte", EREMOTEIO, rc::kAdapterStatus1, "no device acknowledged"},
      {"a stuck bus", ETIMEDOUT, rc::kAdapterCode92, "errno 110"},
      {"arbitration lost every time", EAGAIN, rc::kAdapterOtherError, "more tries"},
      {"the bus gone", ENODEV, rc::kAdapterOtherError, "errno 19"},
      {"an I/O error", EIO, rc::kAdapterOtherError, "errno 5"},
  };
  Start({.mode = emu::ChipMode::kNormal}, "retries=2");
  for (const ErrnoCase& c : cases) {
    SCOPED_TRACE(c.name);
    node_->FailTransfers(1, c.error, 10);
    short word = 7;
    EXPECT_EQ(bus::ReadSMBusWord(0x09, word, kNormal), c.result);
    EXPECT_NE(driver::TakeBusMessage().find(c.message_part), std::string::npos);
    node_->FailTransfers(1, 0, 0);
  }
}

TEST_F(I2cBoard, NoDeviceAndABusyChipAreNotAcknowledged) {
  Start({.mode = emu::ChipMode::kFlash});
  short word = 0;
  EXPECT_EQ(bus::ReadSMBusWord(0x09, word, 0x30), rc::kAdapterStatus1);  // nothing at 7-bit 0x18
  // An erase keeps the chip busy: the next command, sent with no delay, is not acknowledged.
  ASSERT_EQ(bus::WriteSMBusWord(target::EraseInstrFlash, static_cast<short>(target::kFlashEraseEnableWord),
                                kFlashAddress), 0);
  EXPECT_EQ(bus::ReadSMBusWord(target::ReadDeviceType, word, kFlashAddress), rc::kAdapterStatus1);
  EXPECT_NE(driver::TakeBusMessage().find("no device acknowledged"), std::string::npos);
}

TEST_F(I2cBoard, ArbitrationLostIsTriedAgainUntilItGoesThrough) {
  Start({.mode = emu::ChipMode::kNormal}, "retries=3");
  node_->FailTransfers(1, EAGAIN, 2);
  const size_t before = Transfers();
  short word = 0;
  ASSERT_EQ(bus::ReadSMBusWord(0x09, word, kNormal), 0);
  EXPECT_EQ(word, 3800);
  EXPECT_EQ(Transfers() - before, 3u);  // two refused, the third through
  EXPECT_EQ(driver::TakeBusMessage(), "");
}

TEST_F(I2cBoard, WhatTheBusCannotCarryIsRefusedWholeWithTheLimit) {
  Start({.functions = kSmbusOnlyFunctions, .mode = emu::ChipMode::kNormal});
  Bytes long_block(40, 0x11);
  const Bytes data = long_block;
  const size_t before = Transfers();
  ASSERT_EQ(bus::WriteSMBusBlock(0x44, data, 40, kNormal), 0);  // written without an answer
  EXPECT_EQ(ErrorAfterWrite(), kNotCarriedCode);
  EXPECT_EQ(Transfers(), before);  // nothing of it reached the bus
  EXPECT_NE(driver::TakeBusMessage().find("SMBus blocks of at most 32 bytes"), std::string::npos);
  // 32 bytes fit an SMBus block.
  const Bytes fitting = Bytes(32, 0x22);
  ASSERT_EQ(bus::WriteSMBusBlock(0x44, fitting, 32, kNormal), 0);
  EXPECT_EQ(ErrorAfterWrite(), 0);
}

TEST_F(I2cBoard, SingleWireGpioAndPortPowerHaveNoFormHere) {
  Start({.mode = emu::ChipMode::kNormal});
  short value = 0;
  EXPECT_EQ(bus::ReadOneWire(bus::vb_HDQ8, 0x05, value), kNotCarriedCode);
  EXPECT_NE(driver::TakeBusMessage().find("single wire"), std::string::npos);
  EXPECT_EQ(bus::GPIORead(0xFF, value), kNotCarriedCode);
  EXPECT_NE(driver::TakeBusMessage().find("GPIO"), std::string::npos);
  short setting = 1;
  EXPECT_EQ(bus::I2CReadWrite(bus::vb_I2C_EE_POWER, 1, 0, setting), kNotCarriedCode);
  // The rest of the board is unharmed.
  EXPECT_EQ(bus::ReadSMBusWord(0x09, value, kNormal), 0);
  EXPECT_EQ(value, 3800);
  EXPECT_EQ(Transfers(), 1u);
}

TEST(I2cBoards, TheBoardListNamesEachBusWithWhatItCarries) {
  EmulatedI2cNode full({.bus = 3, .adapter_name = "Pi bus"});
  EmulatedI2cNode smbus({.bus = 7, .adapter_name = "PC SMBus host", .functions = kSmbusOnlyFunctions});
  ASSERT_TRUE(full.ok()) << full.error();
  ASSERT_TRUE(smbus.ok()) << smbus.error();
  std::vector<driver::I2cBusInfo> buses = driver::ListI2cBuses();
  std::erase_if(buses, [](const driver::I2cBusInfo& bus) { return bus.board_name != "i2c:3" && bus.board_name != "i2c:7"; });
  ASSERT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses[0].board_name, "i2c:3");  // in the order of their numbers
  EXPECT_EQ(buses[0].node, "/dev/i2c-3");
  EXPECT_EQ(buses[0].adapter_name, "Pi bus");
  EXPECT_TRUE(buses[0].long_blocks);
  EXPECT_EQ(buses[1].board_name, "i2c:7");
  EXPECT_FALSE(buses[1].long_blocks);
  const std::vector<std::string> known = driver::KnownBoards();
  EXPECT_NE(std::find(known.begin(), known.end(), "i2c:7"), known.end());
  EXPECT_NE(driver::BoardProduct("i2c:7").find("PC SMBus host (SMBus only"), std::string::npos);
  EXPECT_EQ(driver::BoardProduct("emu"), "");
}

TEST(I2cBoards, AMissingNodeIsNamedWithItsErrno) {
  EXPECT_EQ(OpenBoard("i2c:/dev/i2c-42"), VELTOUSB_CANNOT_CONNECT);
  const std::string reason = driver::LastOpenFailure();
  EXPECT_NE(reason.find("/dev/i2c-42"), std::string::npos) << reason;
  EXPECT_NE(reason.find("errno 2"), std::string::npos) << reason;
}

}  // namespace
}  // namespace velto::testing
