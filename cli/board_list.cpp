// `veltorw boards`: the boards this host can name, one a line: those the driver knows (emu, the
// names of VELTO_BOARDS and the Linux I2C buses, each bus with its controller's name and whether it
// carries long blocks), then the serial adapters plugged in (cli/serial_adapters.h), the selected
// board (--board or VELTO_BOARD) marked with " *".
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "cli/serial_adapters.h"
#include "cli/verbs.h"
#include "driver/bus_info.h"
#include "driver/veltousb.h"

namespace velto::cli {
namespace {

constexpr int kMaxListed = 100;
constexpr int kListBytes = 8192;
constexpr int kCountBytes = 2;  // the driver's list: a 16-bit count, then NUL-terminated names
constexpr const char* kSelectedMark = " *";

// The names of the driver's list (GetAllBoards or GetFreeBoards).
std::vector<std::string> DriverBoards(bool free_only) {
  std::vector<unsigned char> buffer(kListBytes);
  int size = kListBytes;
  const int written = free_only ? ::GetFreeBoards(kMaxListed, buffer.data(), &size)
                                : ::GetAllBoards(kMaxListed, buffer.data(), &size);
  std::vector<std::string> names;
  if (written == 0 || size < kCountBytes) return names;
  const int count = buffer[0] | buffer[1] << 8;
  size_t at = kCountBytes;
  for (int i = 0; i < count && at < static_cast<size_t>(size); ++i) {
    const std::string name(reinterpret_cast<const char*>(buffer.data() + at));
    at += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

int ListBoards(Session& session, bool free_only) {
  std::vector<std::string> names = DriverBoards(free_only);
  for (const std::string& name : SerialAdapters()) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const std::string& selected = session.options().board;
  if (std::find(names.begin(), names.end(), selected) == names.end()) names.push_back(selected);
  const OutputOptions& output = session.options().output;
  if (output.json) {
    nlohmann::json boards = nlohmann::json::array();
    for (const std::string& name : names) {
      nlohmann::json board{{"name", name}, {"selected", name == selected}};
      if (const std::string about = driver::DescribeBoard(name); !about.empty()) board["description"] = about;
      boards.push_back(board);
    }
    std::printf("%s\n", JsonText(nlohmann::json{{"boards", boards}}).c_str());
    return kExitOk;
  }
  for (const std::string& name : names) {
    const bool mark = name == selected && output.verbosity != Verbosity::kQuiet;
    const std::string about = driver::DescribeBoard(name);
    std::printf("%s%s%s%s\n", name.c_str(), about.empty() ? "" : "  ", about.c_str(), mark ? kSelectedMark : "");
  }
  return kExitOk;
}

}  // namespace

void AddBoardsVerb(CLI::App& app, Selected& selected) {
  CLI::App* boards = app.add_subcommand(
      "boards", "List the boards, one a line: emu, VELTO_BOARDS, the Linux I2C buses (i2c:N, with what each carries), the serial adapters found; the selected one marked *");
  auto free_only = std::make_shared<bool>(false);
  boards->add_flag("--free", *free_only, "Leave out a board open now");
  boards->callback([free_only, &selected] {
    selected.needs_board = false;
    selected.body = [free_only](Session& session) { return ListBoards(session, *free_only); };
  });
}

}  // namespace velto::cli
