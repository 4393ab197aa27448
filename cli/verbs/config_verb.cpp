// `veltorw config`: the defaults in force and where each came from (the command line, the
// environment, a file and its line, or the built-in default), and the files looked for.
#include <cstdio>
#include <memory>

#include "cli/verbs/argument_help.h"
#include "cli/verbs/config_verb.h"
#include "cli/output/json_outcome.h"
#include "cli/output/json_text.h"
#include "cli/output/text_table.h"
#include "cli/verbs/verbs.h"

namespace velto::cli {
namespace {

int ShowConfig(const ConfigInForce& config, const OutputOptions& output) {
  if (output.json) {
    nlohmann::json values = nlohmann::json::object();
    for (const ConfigSetting& s : config.settings) values[s.key] = {{"value", s.value}, {"source", s.source}};
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, there] : config.files) files.push_back({{"path", path}, {"found", there}});
    std::printf("%s\n", JsonText(nlohmann::json{{"settings", values}, {"files", files}}).c_str());
    if (output.outcome) output.outcome->MarkPrinted();
    return kExitOk;
  }
  std::vector<TableRow> rows;
  for (const ConfigSetting& s : config.settings) rows.push_back({s.key, s.value.empty() ? "(none)" : s.value, s.source});
  std::fputs(TableText({"setting", "value", "from"}, rows).c_str(), stdout);
  for (const auto& [path, there] : config.files) {
    std::printf("file %s%s\n", path.c_str(), there ? "" : " (not there)");
  }
  return kExitOk;
}

}  // namespace

void AddConfigVerb(CLI::App& app, Selected& selected, std::shared_ptr<const ConfigInForce> config) {
  CLI::App* verb = app.add_subcommand(
      "config", "Show the defaults in force (board, target, progress, log) and where each came from");
  verb->footer(VerbFooter("veltorw config                        board emu:b.json from ./veltorw.toml:1, ...\n"
                          "veltorw --board tcp:HOST:5001 config  the board from --board\n"
                          "veltorw config --json"));
  verb->callback([config, &selected] {
    selected.needs_board = false;
    selected.body = [config](Session& session) { return ShowConfig(*config, session.options().output); };
  });
}

}  // namespace velto::cli
