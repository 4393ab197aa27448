// Saving the whole emulated board to a JSON file and loading it back (layout in docs/emulator.md).
#pragma once

#include <string>

#include "emu/board.h"

namespace velto::emu {

std::string BoardStateToJson(const Board& board);
// Replaces the board's state with the document's; fields left out keep their defaults. False, with
// the board unchanged and the reason in `error`, when the text is not a valid state document.
bool BoardStateFromJson(Board& board, const std::string& text, std::string* error = nullptr);

bool SaveBoardState(const Board& board, const std::string& path, std::string* error = nullptr);
bool LoadBoardState(Board& board, const std::string& path, std::string* error = nullptr);

}  // namespace velto::emu
