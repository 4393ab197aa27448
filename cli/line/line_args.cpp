// Reading a boards file and building each board's child command line.
#include "cli/line/line_args.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <string_view>

#include "cli/line/child_runs.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

// Turns the parent's command line into those of the boards: a boards file becomes a list of names,
// output names are checked for boards that would write one file, and the parent's arguments are
// filtered and filled in for one try of a board. Nothing is kept between calls. FillBoard serves
// both the clash check and the child's arguments, so the check sees the names the child is given.
constexpr size_t kMaxBoardsFileBytes = 1 << 20;

// The parent's own options: those that take a value, and the flag.
constexpr std::string_view kParentValueOptions[] = {"--board", "--boards", "--jobs", "--retries", "--log",
                                                    "--progress"};
constexpr std::string_view kParentFlags[] = {"--json"};
constexpr char kSetOption[] = "--set";

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// 1 for NAME alone (its value follows), 2 for NAME=VALUE, 0 when `arg` is none of them.
int ParentValueOption(std::string_view arg) {
  for (std::string_view name : kParentValueOptions) {
    if (arg == name) return 1;
    // The '=' test keeps one option from matching as the start of another: "--boards=f" begins
    // with "--board", but its next character is 's', so it matches at the "--boards" entry
    // instead.
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') return 2;
  }
  return 0;
}

bool IsParentFlag(std::string_view arg) {
  for (std::string_view name : kParentFlags) {
    if (arg == name) return true;
  }
  return false;
}

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that held `from` itself would not
  // be expanded again without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<std::vector<std::string>> ReadBoardsFile(const std::string& path, std::string* error) {
  std::string text;
  if (platform::ReadWholeFile(path, kMaxBoardsFileBytes, text, error) != platform::ReadStatus::kOk) return std::nullopt;
  std::vector<std::string> boards;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(std::string_view(text).substr(start, end - start));
    // Tested after Trim, so an indented # still marks a comment. Duplicate names are kept, and a
    // file without names gives an empty list, not nullopt.
    if (!line.empty() && line[0] != '#') boards.push_back(line);
    start = end + 1;
  }
  return boards;
}

std::string BoardFileName(const std::string& board) {
  std::string name = board;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for a negative char.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return name;
}

std::string FillBoard(const std::string& text, const std::string& board, int n) {
  std::string filled = text;
  // The board goes in first with its braces already turned to '_', so a board called "a{n}" gives
  // "a_n_" and the {n} step leaves it alone.
  ReplaceAll(filled, "{board}", BoardFileName(board));
  ReplaceAll(filled, "{n}", std::to_string(n));
  return filled;
}

bool NamesEachBoard(const std::string& text) {
  return text.find("{board}") != std::string::npos || text.find("{n}") != std::string::npos;
}

std::optional<std::string> OutputsClash(const std::vector<std::string>& outputs, const std::vector<std::string>& boards) {
  struct Owner {
    std::string output;
    std::string board;
  };
  std::map<std::string, Owner> files;  // a filled-in name, as a path, -> what made it
  for (const std::string& output : outputs) {
    if (!NamesEachBoard(output)) return "the output '" + output + "' needs {board} or {n} in its name";
    for (size_t i = 0; i < boards.size(); ++i) {
      const std::string file = FillBoard(output, boards[i], static_cast<int>(i) + 1);
      // Different spellings of a path share a key: "out/./a.json" and "out/a.json" meet here. This
      // works on the text alone, without resolving links.
      const std::string key = std::filesystem::path(file).lexically_normal().string();
      // emplace leaves an existing entry in place, so `at` gives the first owner for the message.
      // A board listed twice clashes under {board} alone, while {n} tells the two apart.
      const auto [at, fresh] = files.emplace(key, Owner{output, boards[i]});
      if (fresh) continue;
      const Owner& first = at->second;
      const std::string whose = first.output == output
                                    ? "the output '" + output + "' gives"
                                    : "the outputs '" + first.output + "' and '" + output + "' give";
      return whose + " one file, " + file + ", to the boards " + first.board + " and " + boards[i] + " (use {n})";
    }
  }
  return std::nullopt;
}

std::vector<std::string> ChildArguments(const std::vector<std::string>& args, const std::string& board, int n,
                                        int try_number) {
  // In front, so that a "--" among the arguments cannot turn them into file names.
  std::vector<std::string> child = {"--board", board, "--progress", "json", "--outcome-fd", std::to_string(kOutcomeFd),
                                    "--try", std::to_string(try_number), "--line-n", std::to_string(n)};
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_end) {
      // A value to set is filled in by the board's own run, which knows its serial number too.
      if (arg == kSetOption && i + 1 < args.size()) {
        // Both words are taken together, so a value such as "--json" or "--" is not read as an
        // option.
        child.insert(child.end(), {arg, args[++i]});
        continue;
      }
      if (arg.rfind(std::string(kSetOption) + "=", 0) == 0) {
        child.push_back(arg);
        continue;
      }
      if (arg == "--") {
        // The "--" itself is still passed on below. After it, a word like "--json" is kept as a
        // plain argument.
        options_end = true;
      } else if (const int form = ParentValueOption(arg)) {
        if (form == 1) ++i;  // its value too
        continue;
      } else if (IsParentFlag(arg)) {
        continue;
      }
    }
    child.push_back(FillBoard(arg, board, n));
  }
  return child;
}

}  // namespace velto::cli
