// The state file: everything on the board survives a save and load; a bad document changes nothing.
#include <gtest/gtest.h>

#include "emu/board_state.h"

namespace velto::emu {
namespace {

// Fills one board with values that differ from part to part, so that a part dropped or mixed up by
// a save or load shows in the JSON text. Both the round trip and the refusal test start from it.
void Plant(Board& board) {
  board.chip().set_device_type(0x0104);
  board.chip().instr_flash()[0] = 0x000001;
  // The first and the last instruction word are both set, so a loop that stops one word short
  // loses a value that the round trip reads back.
  board.chip().instr_flash()[kInstrWords - 1] = 0x2AAAAA;
  // Index 511 is the last byte of the data flash, which the round trip expects to hold 512 bytes
  // after loading.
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
  // Equal texts prove only what the writer puts out: a part it forgot would be absent from both.
  // The expectations below therefore read the loaded board itself.
  EXPECT_EQ(BoardStateToJson(loaded), json);
  EXPECT_EQ(loaded.chip().device_type(), 0x0104);
  EXPECT_EQ(loaded.chip().data_flash().size(), 512u);
  EXPECT_EQ(loaded.chip().instr_flash()[kInstrWords - 1], 0x2AAAAAu);
  EXPECT_EQ(loaded.wire().hdq16[3], 0x1234);
  EXPECT_EQ(loaded.name(), (std::vector<uint8_t>{'O', 'K'}));
}

TEST(BoardState, FieldsLeftOutKeepTheirDefaults) {
  Board board;
  // 260 is 0x0104, since 1 * 256 + 4 = 260. The error pointer is left out here, so the call has to
  // work without one.
  ASSERT_TRUE(BoardStateFromJson(board, R"({"format": 1, "device_type": 260})"));
  EXPECT_EQ(board.chip().device_type(), 0x0104);
  EXPECT_EQ(board.chip().instr_flash()[kVersionWordIndex], kDefaultVersionWord);
  EXPECT_EQ(board.version, kDefaultVersion);
}

// Each bad document is refused whole, the board left as it was, the message naming the field.
TEST(BoardState, ABadDocumentLeavesTheBoardUnchanged) {
  // The field is looked for as a substring of the error message. Where a document has no field to
  // blame, it is a word of the message instead, such as JSON or object.
  struct Case {
    const char* document;
    const char* field;
  };
  const std::string row = std::string(192, 'F');
  // A lenient parser such as strtol would read both 5xyz and a 5 after a space as row 5. The row
  // text is 192 hex digits, or 96 bytes, so these cases do not rest on an empty row.
  const std::string rows_with_bad_key = R"({"instruction_rows": {"5xyz": ")" + row + R"("}})";
  const std::string rows_with_space = R"({"instruction_rows": {" 5": ")" + row + R"("}})";
  // The table keeps bare pointers into the two strings above, so they must outlive it. Several
  // numbers sit just outside their range or would wrap if narrowed: 70000 cut to 16 bits would be
  // stored as 4464, and 256 cut to 8 bits as 0.
  const Case cases[] = {
      {"{ not json", "JSON"},
      {"[1, 2]", "object"},
      {R"({"format": 2})", "format"},
      {R"({"format": "1"})", "format"},
      {R"({"device_type": 70000})", "device_type"},
      {R"({"device_type": -1})", "device_type"},
      {R"({"data_flash": "FF"})", "data_flash"},  // wrong size for the geometry
      {R"({"instruction_rows": {"768": ""}})", "instruction_rows"},
      {R"({"instruction_rows": {"0": "XYZ"}})", "instruction_rows.0"},
      {rows_with_bad_key.c_str(), "instruction_rows"},
      {rows_with_space.c_str(), "instruction_rows"},
      {R"({"instruction_rows": []})", "instruction_rows"},
      {R"({"instruction_rows_complete": 1})", "instruction_rows_complete"},
      {R"({"word_registers": {"300": 1}})", "word_registers"},
      {R"({"word_registers": {"08": 1}})", "word_registers"},
      {R"({"word_registers": {"8": 70000}})", "word_registers.8"},
      {R"({"word_registers": {"8": 1.5}})", "word_registers.8"},
      {R"({"word_registers": {"8": true}})", "word_registers.8"},
      {R"({"word_registers": {"8": "1"}})", "word_registers.8"},
      {R"({"block_registers": {"32": 5}})", "block_registers.32"},
      {R"({"smbus_i2c_space": " F"})", "smbus_i2c_space"},
      {R"({"name": "00112"})", "name"},
      {R"({"name": "+1"})", "name"},
      {R"({"hdq16": [1, 2]})", "hdq16"},
      {R"({"hdq16": {"0": 1}})", "hdq16"},
      {R"({"gpio": {"inputs": 1e9}})", "gpio.inputs"},
      {R"({"gpio": {"latch": 256}})", "gpio.latch"},
      {R"({"gpio": 5})", "gpio"},
      {R"({"version": "high"})", "version"},
      {R"({"version": 65536})", "version"},
      {R"({"revision": 300})", "revision"},
      {R"({"revision": 7.0})", "revision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Board board;
    // Planted values differ from a fresh board's, so a load that resets the board before failing
    // is caught as well as one that stores half a document.
    Plant(board);
    std::string before = BoardStateToJson(board);
    std::string error;
    EXPECT_FALSE(BoardStateFromJson(board, c.document, &error));
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
    EXPECT_EQ(BoardStateToJson(board), before);
  }
}

// The accepting side of the limits in the table above: 65535 loads where 65536 is refused, 255
// where 256 is, and register keys run from 0 to 255.
TEST(BoardState, NumbersAtTheEdgesOfTheirRangesLoad) {
  Board board;
  ASSERT_TRUE(BoardStateFromJson(
      board, R"({"device_type": 65535, "word_registers": {"0": 65535, "255": 0}, "gpio": {"inputs": 0, "latch": 255},
                "revision": 255, "version": 0})"));
  EXPECT_EQ(board.chip().device_type(), 0xFFFF);
  EXPECT_EQ(board.chip().word_registers()[0], 0xFFFF);
  EXPECT_EQ(board.gpio().latch, 0xFF);
  EXPECT_EQ(board.revision, 0xFF);
}

// An erased instruction flash stays erased through a save and a load: the fresh board's version
// word does not come back.
TEST(BoardState, AnErasedInstructionFlashStaysErased) {
  Board erased;
  erased.chip().EraseAll();
  // This board starts with the default version word, so a load that merely skipped erased rows
  // would leave that word behind and fail the loop below.
  Board loaded;
  ASSERT_TRUE(BoardStateFromJson(loaded, BoardStateToJson(erased)));
  // ASSERT stops at the first wrong word, so one fault does not print a failure for the whole
  // flash.
  for (int i = 0; i < kInstrWords; ++i) ASSERT_EQ(loaded.chip().instr_flash()[i], 0x3FFFFFu) << i;
}

// A document written before the marker field keeps its meaning: rows it leaves out are the fresh
// board's, the version word included.
TEST(BoardState, ADocumentWithoutTheMarkerKeepsTheFreshRows) {
  Board board;
  ASSERT_TRUE(BoardStateFromJson(board, R"({"format": 1, "instruction_rows": {}})"));
  EXPECT_EQ(board.chip().instr_flash()[kVersionWordIndex], kDefaultVersionWord);
  // A marker that is present but false must act like a missing one. The same board is used again,
  // its version word still in place from the first load.
  ASSERT_TRUE(BoardStateFromJson(board, R"({"instruction_rows_complete": false})"));
  EXPECT_EQ(board.chip().instr_flash()[kVersionWordIndex], kDefaultVersionWord);
}

}  // namespace
}  // namespace velto::emu
