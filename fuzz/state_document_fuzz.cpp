// Fuzzes the emulator's state document (the emu:PATH / --state file). A document accepted once,
// saved and loaded again, gives the same document; a refused one leaves the board as it was and
// says why.
#include <cstdint>
#include <string>

#include "emu/board.h"
#include "emu/board_state.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "state_document_fuzz", what); }

// A board unlike a fresh one, so that a refused document that changed anything shows.
void Plant(velto::emu::Board& board) {
  board.chip().set_device_type(0x0104);
  board.chip().instr_flash()[3] = 0x000123;
  board.chip().word_registers()[0x40] = 0xBEEF;
  board.gpio().latch = 0x5A;
  board.name() = {'F', 'Z'};
  board.version = 0x0102;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  velto::emu::Board board;
  Plant(board);
  const std::string before = velto::emu::BoardStateToJson(board);
  std::string error;
  if (!velto::emu::BoardStateFromJson(board, text, &error)) {
    Check(!error.empty(), "a document refused without a reason");
    Check(velto::emu::BoardStateToJson(board) == before, "a refused document changed the board");
    return 0;
  }
  const std::string saved = velto::emu::BoardStateToJson(board);
  velto::emu::Board again;
  Check(velto::emu::BoardStateFromJson(again, saved, &error), "a saved document was refused");
  Check(velto::emu::BoardStateToJson(again) == saved, "a saved document loaded as another");
  return 0;
}
