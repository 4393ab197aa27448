// The verbs of the command-line host, each registered on the application by its group.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

#include "cli/inputs/usage_error.h"
#include "cli/output/presentation.h"
#include "cli/session/session.h"

namespace velto::cli {

class MethodInputs;

// A verb's body: runs against the session (the board not yet open) and returns the exit status.
using VerbBody = std::function<int(Session&)>;
// Set by the verb that the command line selected.
struct Selected {
  VerbBody body;
  bool needs_board = true;
  // Set by the verbs that run on several boards and are recorded in the run log (program,
  // compare, read-flash): the verb's name, its input files and its output files.
  bool line_verb = false;
  std::string verb;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  // Of program and compare: --dry-run, the parameter file and the --set values as given.
  bool dry_run = false;
  std::string param;
  std::vector<std::string> sets;
};

void AddCallVerb(CLI::App& app, Selected& selected);
void AddBusVerbs(CLI::App& app, Selected& selected);
void AddFlashVerbs(CLI::App& app, Selected& selected);
void AddFileVerbs(CLI::App& app, Selected& selected);
// After AddBusVerbs: adds to its i2c and smbus groups.
void AddDumpVerbs(CLI::App& app, Selected& selected);
void AddBoardsVerb(CLI::App& app, Selected& selected);
void AddCompletionVerb(CLI::App& app, Selected& selected);
void AddLogVerb(CLI::App& app, Selected& selected);
void AddSerialsVerb(CLI::App& app, Selected& selected);
// scan and identify.
void AddProbeVerbs(CLI::App& app, Selected& selected);

// Calls a method of the dispatch table with arguments as `veltorw call` takes them, opening the
// board first when the method needs one, and reports its result and by-reference values.
int RunMethod(Session& session, const std::string& method, const std::vector<std::string>& args,
              const std::string& file = {});
// The same, shown as `shown` says (a bus verb's values alone, the detail with -v).
int RunMethod(Session& session, const std::string& method, const std::vector<std::string>& args,
              const Presentation& shown, const std::string& file = {});
// The same with the call's files read into `inputs` (empty), which the caller keeps for after the
// run (its summary).
int RunMethod(Session& session, const std::string& method, const std::vector<std::string>& args,
              const Presentation& shown, const std::string& file, MethodInputs& inputs);

// Parsers for option values with the argument's name in the error.
int16_t ShortArg(const std::string& name, const std::string& text);
int32_t LongArg(const std::string& name, const std::string& text);
std::vector<uint8_t> BytesArg(const std::string& name, const std::string& text);

}  // namespace velto::cli
