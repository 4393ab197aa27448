// The application: global options, verb registration, and the exit status of the run.
#include "cli/app.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

#include "cli/argument_help.h"
#include "cli/interrupt.h"
#include "cli/json_outcome.h"
#include "cli/numbers.h"
#include "cli/progress_line.h"
#include "cli/verbs.h"
#include "control/about.h"
#include "platform/version.h"

namespace velto::cli {
namespace {

constexpr const char* kExamples =
    "Examples:\n"
    "  veltorw version                              adapter version of the emulated board\n"
    "  veltorw smbus read-word 0x0D                 a word from the target at 0x16: prints 0x0032\n"
    "  veltorw smbus read-word 0x0D --json          the same as one JSON object\n"
    "  veltorw --board emu:board.json program examples/firmware.srec --param examples/firmware.param\n"
    "  veltorw --board emu:board.json compare examples/firmware.srec\n"
    "  veltorw --board emu:board.json read-flash --srec back.srec\n"
    "  veltorw --json call ReadSMBusWord 0x0D - 0x16\n"
    "Global options go before or after the verb (before `call`). `veltorw VERB --help`: one verb.\n"
    "Exit status: 0 result 0; 1 the operation failed (its result code is printed); 2 usage;\n"
    "3 compare found the target different from the image.";

constexpr const char* kGlobalGroup = "Global options (before or after the verb)";

void AboutToStderr() { std::fputs(control::AboutText().c_str(), stderr); }

int PrintAbout(const OutputOptions& output) {
  if (!output.json) {
    std::fputs(control::AboutText().c_str(), stdout);
    return kExitOk;
  }
  const control::AboutContent& about = control::About();
  const nlohmann::json doc = {{"caption", about.caption},         {"version_line", about.version_line},
                              {"version", control::kProductVersion}, {"legal", about.legal},
                              {"distribution", about.distribution}, {"contact", about.contact}};
  std::cout << doc.dump() << std::endl;
  if (output.outcome) output.outcome->MarkPrinted();
  return kExitOk;
}

// A command line that cannot be run: its message on stderr, and with --json the object too.
int Usage(const std::string& message, JsonOutcome* outcome) {
  Error(message);
  if (outcome) outcome->FinishWithError(kUsageErrorKind, message);
  return kExitUsage;
}

}  // namespace

int16_t ShortArg(const std::string& name, const std::string& text) {
  const auto v = ParseShort(text);
  if (!v) throw UsageError{name + ": '" + text + "' is not a 16-bit number"};
  return *v;
}

int32_t LongArg(const std::string& name, const std::string& text) {
  const auto v = ParseLong(text);
  if (!v) throw UsageError{name + ": '" + text + "' is not a 32-bit number"};
  return *v;
}

std::vector<uint8_t> BytesArg(const std::string& name, const std::string& text) {
  const auto v = ParseBytes(text);
  if (!v) throw UsageError{name + ": '" + text + "' is not a list of bytes"};
  return *v;
}

int Main(int argc, char** argv) {
  CLI::App app{"veltorw: drive the QD5140 adapter board and its target chip (or the built-in emulated board)"};
  app.require_subcommand(1);
  app.fallthrough();  // the global options also after the verb; set before the verbs, which inherit it
  app.set_version_flag("--version", std::string("veltorw ") + VELTO_VERSION_DOTTED,
                       "Print the version of this program and exit (the verb `version` asks the adapter)");
  GlobalOptions options;
  bool quiet = false;
  bool verbose = false;
  app.add_option("--board", options.board,
                 "Board name: emu (default), emu:STATE.json, tcp:HOST:PORT, serial:/dev/...[?baud=N]")
      ->envname("VELTO_BOARD");
  app.add_option("--trace", options.trace, "Write the packet trace (put/got lines) to this file");
  app.add_flag("--json", options.output.json, "One JSON object on stdout instead of text");
  app.add_flag("-q,--quiet", quiet, "Print nothing on success (failures still on stderr); no progress bar");
  app.add_flag("-v,--verbose", verbose,
               "Print the detail: the method, its DISPID, its parameters by name, the result line");
  app.add_flag("--strict", options.strict,
               "Refuse an S-record file without a termination record (S7/S8/S9) instead of warning");

  std::string progress = "auto";
  app.add_option("--progress", progress,
                 "Progress of flash runs on stderr: auto (a bar on a terminal), bar, json (a line per update), none")
      ->check(CLI::IsMember({"auto", "bar", "json", "none"}));
  for (CLI::Option* option : app.get_options()) {
    if (option->get_name() != "--help") option->group(kGlobalGroup);
  }

  Selected selected;
  AddCallVerb(app, selected);
  AddBusVerbs(app, selected);
  AddFlashVerbs(app, selected);
  AddFileVerbs(app, selected);
  AddDumpVerbs(app, selected);
  AddBoardsVerb(app, selected);
  AddCompletionVerb(app, selected);
  CLI::App* about = app.add_subcommand("about", "Show the About text of the control");
  about->footer(VerbFooter("veltorw about\nveltorw about --json                 the lines as fields of one object"));
  about->callback([&selected] {
    selected.needs_board = false;
    selected.body = [](Session& session) { return PrintAbout(session.options().output); };
  });
  app.footer(kExamples);  // after the verbs: each shows its own examples, not these

  // With --json every outcome is one object on stdout; what goes to stderr is kept for it.
  std::optional<JsonOutcome> outcome;
  if (WantsJson(argc, argv)) outcome.emplace();
  JsonOutcome* json = outcome ? &*outcome : nullptr;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const int exit = Usage(e.what(), json);
    std::cerr << "Run `veltorw --help` for the verbs and their options." << std::endl;
    return exit;
  } catch (const UsageError& e) {
    return Usage(e.message, json);
  } catch (const std::exception& e) {
    Error(e.what());
    if (json) json->FinishWithError(kFailedErrorKind);
    return kExitFailed;
  }
  if (quiet) options.output.verbosity = Verbosity::kQuiet;
  if (verbose) options.output.verbosity = Verbosity::kVerbose;
  if (options.output.json) control::SetAboutPresenter(&AboutToStderr);
  // The early look at the command line took a method's argument for the flag: text it is.
  if (!options.output.json) outcome.reset();
  json = outcome ? &*outcome : nullptr;
  options.output.outcome = json;
  options.progress = ParseProgressMode(progress).value_or(ProgressMode::kAuto);

  try {
    Session session(options);
    int exit = selected.needs_board && !session.Open() ? kExitFailed : selected.body(session);
    if (!session.Close() && exit == kExitOk) exit = kExitFailed;
    if (json && exit != kExitOk) json->FinishWithError(exit == kExitUsage ? kUsageErrorKind : kFailedErrorKind);
    return ExitAfterInterrupt(exit);
  } catch (const UsageError& e) {
    return Usage(e.message, json);
  } catch (const std::exception& e) {
    // The last resort: a verb's failure is reported and exits, never aborts the process.
    Error(e.what());
    if (json) json->FinishWithError(kFailedErrorKind);
    return kExitFailed;
  } catch (...) {
    Error("unexpected failure");
    if (json) json->FinishWithError(kFailedErrorKind);
    return kExitFailed;
  }
}

}  // namespace velto::cli
