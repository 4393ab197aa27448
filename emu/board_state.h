// Saving the whole emulated board to a JSON file and loading it back (layout in docs/emulator.md).
#pragma once

#include <cstddef>
#include <string>

#include "emu/board.h"

namespace velto::emu {

// The largest state document read: a full board is about 80 KB, so anything this large is not one
// (and an endless device is never read to its end).
inline constexpr size_t kMaxStateBytes = 4u << 20;

std::string BoardStateToJson(const Board& board);
// Replaces the board's state with the document's; fields left out keep their defaults. False, with
// the board unchanged and the reason (the field first) in `error`, when the text is not a valid
// state document.
bool BoardStateFromJson(Board& board, const std::string& text, std::string* error = nullptr);

// Replaces the file atomically (a temporary beside it, renamed over it); a symbolic link, a
// directory or a device is refused. The caller holds the board's mutex if a port runs.
bool SaveBoardState(const Board& board, const std::string& path, std::string* error = nullptr);

// True when `path` can be a state file: nothing yet, or a regular file (not a link, a directory,
// a device or a pipe); otherwise false with the reason in `error`.
bool IsStatePath(const std::string& path, std::string* error = nullptr);

enum class LoadStatus { kLoaded, kMissing, kBad };
// Loads the document at `path` into the board. kMissing (board unchanged) when nothing is there;
// kBad, with the board unchanged and `error` naming the file, when it cannot be read, is not a
// regular file, is larger than kMaxStateBytes or is not a valid document.
LoadStatus LoadBoardState(Board& board, const std::string& path, std::string* error = nullptr);

}  // namespace velto::emu
