// The command line of a production-line run: the boards named by --board (given more than once)
// and --boards FILE, and the command line each board's child process gets: the parent's own, less
// the options only the parent acts on, with {board} and {n} filled in, and the options that make
// it one board's run reporting to its parent.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velto::cli {

// The board names of a --boards file: one a line, blank lines and lines starting with # skipped,
// blanks around a name dropped. nullopt with the reason when it cannot be read.
std::optional<std::vector<std::string>> ReadBoardsFile(const std::string& path, std::string* error);

// A board name as a piece of a file name: every character other than a letter, a digit, '.', '-'
// or '_' becomes '_' (tcp:127.0.0.1:5001 -> tcp_127.0.0.1_5001).
std::string BoardFileName(const std::string& board);

// `text` with every {board} and {n} replaced.
std::string FillBoard(const std::string& text, const std::string& board, int n);

// Whether an output name tells the boards apart: it holds {board} or {n}.
bool NamesEachBoard(const std::string& text);

// Why the outputs cannot serve these boards: an output that names no board, or two boards (or two
// outputs) whose names fill in to one file (emu:x/y.json and emu:x_y.json both give
// emu_x_y.json); nullopt when every board gets files of its own.
std::optional<std::string> OutputsClash(const std::vector<std::string>& outputs, const std::vector<std::string>& boards);

// The arguments (after the program's name) of board `n` (from 1), try `try_number`: `args` less
// --board, --boards, --jobs, --retries, --log, --progress and --json (in either form, NAME VALUE
// or NAME=VALUE), with {board} and {n} filled in (not in the values of --set, which the child
// fills), after the options that make the child one board's run: --board NAME --progress json
// --outcome-fd FD --try K --line-n N.
std::vector<std::string> ChildArguments(const std::vector<std::string>& args, const std::string& board, int n,
                                        int try_number);

}  // namespace velto::cli
