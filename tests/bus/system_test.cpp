// Round trips of every bus method family through the driver library and its emulated board at
// scale 0: what one method writes, its partner reads back, and the board shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bus/bus.h"
#include "driver/emulated_board.h"
#include "driver/install.h"
#include "emu/board.h"
#include "link/driver.h"
#include "link/transaction.h"
#include "tests/bus/bus_fixture.h"

namespace velto::bus::testing {
namespace {

class BusSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::InstallAsDefault();
    link::SetDriver(nullptr);
    ASSERT_EQ(OpenDevice("emu?scale=0"), 0);
    board_ = driver::OpenEmulatedBoard();
    ASSERT_NE(board_, nullptr);
  }
  void TearDown() override { CloseDevice(); }

  // Borrowed from the driver library; the fixture never deletes it.
  emu::Board* board_ = nullptr;
};

TEST_F(BusSystem, VersionAndNoStrayAnswers) {
  short version = 0, revision = 0;
  ASSERT_EQ(GetQD5140Version(version, revision), 0);
  EXPECT_EQ(version, static_cast<short>(emu::kDefaultVersion));
  EXPECT_EQ(revision, emu::kDefaultRevision);
  // Zero here shows that the version exchange left no error answer waiting.
  EXPECT_EQ(link::CheckForError(), 0);
}

TEST_F(BusSystem, SmbusWordWriteThenRead) {
  // -2 travels as 0xFFFE, so the second pass shows that the sign survives the split into two
  // bytes.
  for (short value : {short{0x1234}, short{-2}}) {
    ASSERT_EQ(WriteSMBusWord(0x20, value, 0x16), 0);
    short got = 0;
    ASSERT_EQ(ReadSMBusWord(0x20, got, 0x16), 0);
    EXPECT_EQ(got, value);
  }
  EXPECT_EQ(link::CheckForError(), 0);
}

TEST_F(BusSystem, SmbusBlockWriteThenRead) {
  ASSERT_EQ(WriteSMBusBlock(0x44, Bytes{1, 2, 3, 4, 5}, 5, 0x16), 0);
  VectorOut out;
  short len = 0;
  ASSERT_EQ(ReadSMBusBlock(0x44, out, len, 0x16), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(out.bytes(), Bytes({1, 2, 3, 4, 5}));
}

TEST_F(BusSystem, SmbusToAnAbsentTargetReportsAnError) {
  short word = 5;
  // A read waits for its answer, so the error is its own result and the word is cleared to 0.
  EXPECT_NE(ReadSMBusWord(0x20, word, 0x50), 0);
  EXPECT_EQ(word, 0);
  // A write only puts its packet and returns 0. CheckForError must come next, because a read in
  // between would drain the waiting error answer.
  ASSERT_EQ(WriteSMBusWord(0x20, 1, 0x50), 0);   // the failure comes back later
  EXPECT_NE(link::CheckForError(), 0);
}

TEST_F(BusSystem, I2cMemoryByteAndBlock) {
  short data = 0x5A;
  ASSERT_EQ(I2CReadWrite(vb_I2C_EE_WR_BYTE, 0xA0, 0x10, data), 0);
  short got = 0;
  ASSERT_EQ(I2CReadWrite(vb_I2C_EE_RD_BYTE, 0xA0, 0x10, got), 0);
  EXPECT_EQ(got, 0x5A);

  ASSERT_EQ(I2CWriteBlock(0x20, Bytes{0xDE, 0xAD, 0xBE, 0xEF}, 4, 0xA0), 0);
  VectorOut out;
  short len = 4;
  ASSERT_EQ(I2CReadBlock(0x20, out, len, 0xA0), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(out.bytes(), Bytes({0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(board_->i2c().Read(0x23), 0xEF);

  ASSERT_EQ(I2CReadWrite(vb_I2C_EE_POWER, 1, 0, data), 0);
  EXPECT_EQ(board_->i2c().power, 1);
}

TEST_F(BusSystem, I2cBlocksOverSmbus) {
  ASSERT_EQ(WriteI2CBusBlock(0x30, Bytes{7, 8, 9}, 3, 0x16), 0);
  VectorOut out;
  short len = 3;
  ASSERT_EQ(ReadI2CBusBlock(0x30, out, len, 0x16), 0);
  EXPECT_EQ(out.bytes(), Bytes({7, 8, 9}));

  ASSERT_EQ(WriteI2CBusBlock(0x40, Bytes{0x40, 0x41, 0, 0}, 2, 0x16), 0);
  short got = 0;
  Bytes request = {0x11, 0x22, 0x33, 0x44};
  SpanInOut request_block(request);
  ASSERT_EQ(WriteReadI2CBusBlock(0x50, 0, 2, request_block, got, 0x16), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(request.size(), 4u);

  VectorOut next;
  short next_len = 2;
  ASSERT_EQ(ReadI2CBusBlockNcmd(next, next_len, 0x16), 0);
  EXPECT_EQ(next_len, 2);
}

TEST_F(BusSystem, EverySingleWireKindWritesThenReads) {
  struct {
    short type, reg, value;
  } cases[] = {
      {vb_DQ, 0x05, 0x12},     {vb_HDQ8, 0x05, 0x34},    {vb_HDQ8, 0x85, 0x56},
      {vb_HDQ16, 0x06, 0x1234}, {vb_HDQ16, 0x90, -0x2000}, {vb_SDQ, 0x07, 0x78},
      {vb_SDQ, 0xC0, 0x9A},
  };
  for (auto& c : cases) {
    ASSERT_EQ(WriteOneWire(c.type, c.reg, c.value), 0) << c.type << " " << c.reg;
    short got = 0;
    ASSERT_EQ(ReadOneWire(c.type, c.reg, got), 0) << c.type << " " << c.reg;
    // The kinds other than HDQ16 carry one byte, so the expected word is the low byte without sign
    // extension: 0x9A reads back as 154. HDQ16 returns the full signed word, as with -0x2000.
    short expected = c.type == vb_HDQ16 ? c.value : static_cast<short>(c.value & 0xFF);
    EXPECT_EQ(got, expected) << c.type << " " << c.reg;
  }
  // The high registers are their own, apart from the low ones with the same bits 0-6.
  short low = 0;
  // 0x85 without its top bit is 0x05, so a lost bit would show here as 0x56, the value written
  // later.
  ASSERT_EQ(ReadOneWire(vb_HDQ8, 0x05, low), 0);
  EXPECT_EQ(low, 0x34);
}

TEST_F(BusSystem, WriteAssertReachesAHighHdq8Register) {
  // The value is written with one type and read back with plain HDQ8, so both must reach the same
  // register.
  ASSERT_EQ(WriteOneWire(vb_HDQ8_WR_ASSERT, 0x88, 0x00AB), 0);
  short got = 0;
  ASSERT_EQ(ReadOneWire(vb_HDQ8, 0x88, got), 0);
  EXPECT_EQ(got, 0xAB);
}

TEST_F(BusSystem, LineControlSetsTheLevel) {
  ASSERT_EQ(WriteOneWire(vb_Lo, 0, 0), 0);
  EXPECT_EQ(board_->wire().line_level, 0);
  ASSERT_EQ(WriteOneWire(vb_Hi, 0, 0), 0);
  EXPECT_EQ(board_->wire().line_level, 1);
  // A break has no lasting level to compare; the test only asks that no error answer follows it.
  ASSERT_EQ(WriteOneWire(vb_HDQ_Break, 0, 0), 0);
  EXPECT_EQ(link::CheckForError(), 0);
}

TEST_F(BusSystem, GpioMaskWriteRead) {
  ASSERT_EQ(GPIOMask(0x0F), 0);
  ASSERT_EQ(GPIOWrite(0x0F, 0x05), 0);
  short data = -1;
  ASSERT_EQ(GPIORead(0xFF, data), 0);
  // The write covered the low four pins only, so the other bits of the read are masked off. 0x05
  // means pins 0 and 2 are high.
  EXPECT_EQ(data & 0x0F, 0x05);
  EXPECT_EQ(board_->gpio().Levels() & 0x0F, 0x05);
}

TEST_F(BusSystem, NameWriteThenRead) {
  ASSERT_EQ(SetQD5140Name(Bytes{'b', 'e', 'n', 'c', 'h'}, 5), 0);
  VectorOut out;
  short len = 0;
  ASSERT_EQ(GetQD5140Name(out, len), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(out.bytes(), Bytes({'b', 'e', 'n', 'c', 'h'}));
}

TEST_F(BusSystem, RawPacketsRoundTrip) {
  Bytes version = Packet(link::cmd::kVersion, 0, {});
  int32_t put = 0;
  ASSERT_EQ(PutPacket(static_cast<int32_t>(version.size()), version, put), 0);
  EXPECT_EQ(put, 8);
  Bytes in(11, 0);
  SpanInOut in_block(in);
  int32_t got = 0;
  link::Drv().SetTimeout(0, 200);
  ASSERT_EQ(GetPacket(11, in_block, got), 0);
  EXPECT_EQ(got, 11);
  EXPECT_EQ(in[1], link::answer::kVersion);
}

TEST_F(BusSystem, PacketScriptProgramsAndErasesADataFlashRow) {
  const emu::DataFlashGeometry geometry = board_->chip().geometry();
  const uint16_t row = static_cast<uint16_t>(geometry.start / 32 + 1);
  Bytes data(32);
  for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  Bytes program = {0x17, 0x10, 33, static_cast<uint8_t>(row)};
  program.reserve(program.size() + data.size());
  program.insert(program.end(), data.begin(), data.end());
  const Bytes wait = Packet(link::cmd::kDelay, 0, {250});
  const Bytes skipped = Packet(link::cmd::kSmbReadWord, 0, {0x17, 0x0D});
  auto script_of = [&](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes erase = Packet(link::cmd::kSmbWriteWord, 0, {0x17, 0x11, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8)});

  std::random_device random;
  auto dir = std::filesystem::temp_directory_path() / ("velto_bus_system_" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  auto play = [&](const Bytes& script) {
    auto path = dir / "script.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(script.data()), script.size());
    return BlastPackets(path.string());
  };

  const size_t offset = 32;  // row 1 of the data flash
  ASSERT_EQ(play(script_of({erase, wait, wait, skipped, Packet(link::cmd::kSmbWriteBlock, 0, program), wait})), 0);
  short version = 0, revision = 0;
  ASSERT_EQ(GetQD5140Version(version, revision), 0);  // no error answer came before it
  Bytes row_now(board_->chip().data_flash().begin() + offset, board_->chip().data_flash().begin() + offset + 32);
  EXPECT_EQ(row_now, data);

  ASSERT_EQ(play(script_of({erase, wait, wait})), 0);
  ASSERT_EQ(GetQD5140Version(version, revision), 0);
  Bytes erased(board_->chip().data_flash().begin() + offset, board_->chip().data_flash().begin() + offset + 32);
  EXPECT_EQ(erased, Bytes(32, 0xFF));
  std::filesystem::remove_all(dir);
}

TEST_F(BusSystem, BoardListsNameTheEmulator) {
  int32_t count = 0;
  std::string names;
  GetAllBoards(8, count, names);
  EXPECT_GE(count, 1);
  EXPECT_NE(names.find("emu,"), std::string::npos);
}

}  // namespace
}  // namespace velto::bus::testing
