// `veltorw serials SOURCE`: the serial numbers a source handed out, with their state (reserved,
// used, void), board, station, run and times, and the number it hands out next; as a table or
// (--json) one object.
#include <iostream>
#include <memory>

#include "cli/verbs/argument_help.h"
#include "cli/output/json_outcome.h"
#include "cli/records/serial_source.h"
#include "cli/output/text_table.h"
#include "cli/verbs/verbs.h"

namespace velto::cli {
namespace {

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

int ShowSerials(const Session& session, const std::string& source) {
  std::string error;
  const auto serials = OpenSerialSource(source, {}, &error);
  const auto list = serials ? serials->List(&error) : std::nullopt;
  const auto next = list ? serials->Peek(&error) : std::nullopt;
  if (!next) {
    Error(error);
    return kExitFailed;
  }
  const OutputOptions& output = session.options().output;
  if (output.json) {
    nlohmann::json allocations = nlohmann::json::array();
    for (const SerialAllocation& a : *list) {
      allocations.push_back({{"serial", a.serial},
                             {"state", a.state},
                             {"board", a.claim.board},
                             {"station", a.claim.station},
                             {"run", a.claim.run},
                             {"host", a.claim.host},
                             {"pid", a.claim.pid},
                             {"reserved", a.claim.time},
                             {"ended", a.ended.empty() ? nlohmann::json() : nlohmann::json(a.ended)}});
    }
    std::cout << nlohmann::json{{"next", *next}, {"allocations", allocations}}.dump() << std::endl;
    if (output.outcome) output.outcome->MarkPrinted();
    return kExitOk;
  }
  std::vector<TableRow> rows;
  for (const SerialAllocation& a : *list) {
    rows.push_back({std::to_string(a.serial), a.state, a.claim.board, a.claim.station, a.claim.run, a.claim.time,
                    OrDash(a.ended)});
  }
  std::cout << TableText({"SERIAL", "STATE", "BOARD", "STATION", "RUN", "RESERVED", "ENDED"}, rows);
  std::cout << "next: " << *next << std::endl;
  return kExitOk;
}

}  // namespace

void AddSerialsVerb(CLI::App& app, Selected& selected) {
  auto source = std::make_shared<std::string>();
  CLI::App* serials = app.add_subcommand("serials", "List the serial numbers a source (--serials SOURCE) handed out");
  serials->add_option("SOURCE", *source, "A counter FILE, sqlite:PATH or postgresql://...")->required();
  serials->footer(VerbFooter("veltorw serials serials.json\n"
                             "veltorw serials sqlite:line.db --json"));
  serials->callback([source, &selected] {
    selected.needs_board = false;
    selected.body = [source](Session& s) { return ShowSerials(s, *source); };
  });
}

}  // namespace velto::cli
