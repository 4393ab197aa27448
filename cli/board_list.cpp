// `veltorw boards`: the boards this host can name, one a line: those the driver knows (emu, the
// USB adapters attached, the names of VELTO_BOARDS and the Linux I2C buses), then the serial
// adapters plugged in (cli/serial_adapters.h), the selected board (--board or VELTO_BOARD) marked
// with " *", a USB adapter followed by its product string, an I2C bus by its controller's name and
// whether it carries long blocks.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "cli/serial_adapters.h"
#include "cli/verbs.h"
#include "driver/board_product.h"
#include "driver/listed_boards.h"
#include "driver/veltousb.h"

namespace velto::cli {
namespace {

constexpr const char* kSelectedMark = " *";
constexpr const char* kProductGap = "  ";

int ListBoards(Session& session, bool free_only) {
  std::vector<std::string> names = driver::ListedBoards(free_only);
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
      if (const std::string product = driver::BoardProduct(name); !product.empty()) board["product"] = product;
      boards.push_back(board);
    }
    std::printf("%s\n", JsonText(nlohmann::json{{"boards", boards}}).c_str());
    return kExitOk;
  }
  for (const std::string& name : names) {
    const bool mark = name == selected && output.verbosity != Verbosity::kQuiet;
    const std::string product = driver::BoardProduct(name);
    std::printf("%s%s%s%s\n", name.c_str(), mark ? kSelectedMark : "", product.empty() ? "" : kProductGap,
                product.c_str());
  }
  return kExitOk;
}

}  // namespace

void AddBoardsVerb(CLI::App& app, Selected& selected) {
  CLI::App* boards = app.add_subcommand(
      "boards", "List the boards, one a line: emu, the USB adapters (with their product), VELTO_BOARDS, the Linux I2C buses (i2c:N, with what each carries), the serial adapters found; the selected one marked *");
  auto free_only = std::make_shared<bool>(false);
  boards->add_flag("--free", *free_only, "Leave out a board open now");
  boards->callback([free_only, &selected] {
    selected.needs_board = false;
    selected.body = [free_only](Session& session) { return ListBoards(session, *free_only); };
  });
}

}  // namespace velto::cli
