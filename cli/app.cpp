// The application: global options, verb registration, and the exit status of the run.
#include "cli/app.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/interrupt.h"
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
    "  veltorw smbus read-word 0x0D                 a word from the target at 0x16\n"
    "  veltorw --board emu:board.json program examples/firmware.srec --param examples/firmware.param\n"
    "  veltorw --board emu:board.json compare examples/firmware.srec\n"
    "  veltorw --board emu:board.json read-flash --srec back.srec\n"
    "  veltorw --json call ReadSMBusWord 0x0D - 0x16\n"
    "Exit status: 0 result 0; 1 the operation failed (its result code is printed); 2 usage;\n"
    "3 compare found the target different from the image.";

void AboutToStderr() { std::fputs(control::AboutText().c_str(), stderr); }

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
  app.footer(kExamples);
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("veltorw ") + VELTO_VERSION_DOTTED,
                       "Print the version of this program and exit (the verb `version` asks the adapter)");
  GlobalOptions options;
  bool quiet = false;
  bool verbose = false;
  app.add_option("--board", options.board, "Board name: emu (default), emu:STATE.json, tcp:HOST:PORT, serial:/dev/...");
  app.add_option("--trace", options.trace, "Write the packet trace (put/got lines) to this file");
  app.add_flag("--json", options.output.json, "One JSON object on stdout instead of text");
  app.add_flag("-q,--quiet", quiet, "Print only values and failures; no progress bar");
  app.add_flag("-v,--verbose", verbose, "Print more detail");
  app.add_flag("--strict", options.strict,
               "Refuse an S-record file without a termination record (S7/S8/S9) instead of warning");

  std::string progress = "auto";
  app.add_option("--progress", progress,
                 "Progress of flash runs on stderr: auto (a bar on a terminal), bar, json (a line per update), none")
      ->check(CLI::IsMember({"auto", "bar", "json", "none"}));

  Selected selected;
  AddCallVerb(app, selected);
  AddBusVerbs(app, selected);
  AddFlashVerbs(app, selected);
  AddFileVerbs(app, selected);
  CLI::App* about = app.add_subcommand("about", "Show the About text of the control");
  about->callback([&selected] {
    selected.needs_board = false;
    selected.body = [](Session&) {
      std::fputs(control::AboutText().c_str(), stdout);
      return kExitOk;
    };
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    Error(e.what());
    std::cerr << "Run `veltorw --help` for the verbs and their options." << std::endl;
    return kExitUsage;
  } catch (const UsageError& e) {
    Error(e.message);
    return kExitUsage;
  } catch (const std::exception& e) {
    Error(e.what());
    return kExitFailed;
  }
  if (quiet) options.output.verbosity = Verbosity::kQuiet;
  if (verbose) options.output.verbosity = Verbosity::kVerbose;
  if (options.output.json) control::SetAboutPresenter(&AboutToStderr);
  options.progress = ParseProgressMode(progress).value_or(ProgressMode::kAuto);

  try {
    Session session(options);
    if (selected.needs_board && !session.Open()) return kExitFailed;
    int exit = selected.body(session);
    if (!session.Close() && exit == kExitOk) exit = kExitFailed;
    return ExitAfterInterrupt(exit);
  } catch (const UsageError& e) {
    Error(e.message);
    return kExitUsage;
  } catch (const std::exception& e) {
    // The last resort: a verb's failure is reported and exits, never aborts the process.
    Error(e.what());
    return kExitFailed;
  } catch (...) {
    Error("unexpected failure");
    return kExitFailed;
  }
}

}  // namespace velto::cli
