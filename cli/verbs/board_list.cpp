// `veltorw boards`: the boards this host can name, one a line: the driver's list (emu, the USB
// adapters attached, the names of VELTO_BOARDS, the Linux I2C buses, the serial adapters plugged
// in), then the selected board (--board or VELTO_BOARD) when the list leaves it out, marked with
// " *"; a USB adapter followed by its product string, an I2C bus by its controller's name and
// whether it carries long blocks.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output/json_text.h"
#include "cli/verbs/verbs.h"
#include "driver/listed_boards.h"

namespace velto::cli {
namespace {

constexpr const char* kSelectedMark = " *";
constexpr const char* kProductGap = "  ";

int PrintBoards(Session& session, bool free_only) {
  std::vector<driver::ListedBoard> boards = driver::ListBoards(free_only);
  const std::string& selected = session.options().board;
  const auto is_selected = [&](const driver::ListedBoard& board) { return board.name == selected; };
  if (std::none_of(boards.begin(), boards.end(), is_selected)) boards.push_back({selected, driver::BoardProduct(selected)});
  const OutputOptions& output = session.options().output;
  if (output.json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const driver::ListedBoard& board : boards) {
      nlohmann::json entry{{"name", board.name}, {"selected", is_selected(board)}};
      if (!board.product.empty()) entry["product"] = board.product;
      listed.push_back(entry);
    }
    std::printf("%s\n", JsonText(nlohmann::json{{"boards", listed}}).c_str());
    return kExitOk;
  }
  for (const driver::ListedBoard& board : boards) {
    const bool mark = is_selected(board) && output.verbosity != Verbosity::kQuiet;
    std::printf("%s%s%s%s\n", board.name.c_str(), mark ? kSelectedMark : "", board.product.empty() ? "" : kProductGap,
                board.product.c_str());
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
    selected.body = [free_only](Session& session) { return PrintBoards(session, *free_only); };
  });
}

}  // namespace velto::cli
