// The state file: everything on the board survives a save and load; a bad document changes nothing.
#include <gtest/gtest.h>

#include "emu/board_state.h"

namespace velto::emu {
namespace {

void Plant(Board& board) {
  board.chip().set_device_type(0x0104);
  board.chip().instr_flash()[0] = 0x000001;
  board.chip().instr_flash()[kInstrWords - 1] = 0x2AAAAA;
  board.chip().data_flash()[511] = 0x5A;
  board.chip().word_registers()[0x40] = 0xBEEF;
  board.chip().block_registers()[0x50] = {1, 2, 3};
  board.chip().i2c_registers()[9] = 0x99;
  board.i2c().Write(0x10, 0x34);
  board.wire().dq[5] = 0x11;
  board.wire().hdq8[0x85] = 0x22;
  board.wire().hdq16[3] = 0x1234;
  board.wire().sdq[0xF0] = 0x33;
  board.gpio().direction = 0x0F;
  board.gpio().latch = 0x05;
  board.gpio().inputs = 0xA0;
  board.name() = {'O', 'K'};
  board.version = 0x0102;
  board.revision = 9;
}

TEST(BoardState, EveryPartRoundTrips) {
  Board original;
  Plant(original);
  std::string json = BoardStateToJson(original);
  Board loaded;
  std::string error;
  ASSERT_TRUE(BoardStateFromJson(loaded, json, &error)) << error;
  EXPECT_EQ(BoardStateToJson(loaded), json);
  EXPECT_EQ(loaded.chip().device_type(), 0x0104);
  EXPECT_EQ(loaded.chip().data_flash().size(), 512u);
  EXPECT_EQ(loaded.chip().instr_flash()[kInstrWords - 1], 0x2AAAAAu);
  EXPECT_EQ(loaded.wire().hdq16[3], 0x1234);
  EXPECT_EQ(loaded.name(), (std::vector<uint8_t>{'O', 'K'}));
}

TEST(BoardState, FieldsLeftOutKeepTheirDefaults) {
  Board board;
  ASSERT_TRUE(BoardStateFromJson(board, R"({"format": 1, "device_type": 260})"));
  EXPECT_EQ(board.chip().device_type(), 0x0104);
  EXPECT_EQ(board.chip().instr_flash()[kVersionWordIndex], kDefaultVersionWord);
  EXPECT_EQ(board.version, kDefaultVersion);
}

TEST(BoardState, ABadDocumentLeavesTheBoardUnchanged) {
  const char* documents[] = {
      "{ not json",
      "[1, 2]",
      R"({"format": 2})",
      R"({"data_flash": "FF"})",  // wrong size for the geometry
      R"({"instruction_rows": {"768": ""}})",
      R"({"instruction_rows": {"0": "XYZ"}})",
      R"({"word_registers": {"300": 1}})",
      R"({"name": "00112"})",
      R"({"hdq16": [1, 2]})",
      R"({"version": "high"})",
  };
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    Board board;
    Plant(board);
    std::string before = BoardStateToJson(board);
    std::string error;
    EXPECT_FALSE(BoardStateFromJson(board, doc, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(BoardStateToJson(board), before);
  }
}

}  // namespace
}  // namespace velto::emu
