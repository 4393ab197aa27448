// The application: global options, verb registration, and the exit status of the run.
#include "cli/output/json_text.h"
#include "cli/app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs/argument_help.h"
#include "cli/inputs/config_file.h"
#include "cli/verbs/config_verb.h"
#include "cli/session/interrupt.h"
#include "cli/output/json_outcome.h"
#include "cli/line/line_args.h"
#include "cli/line/line_run.h"
#include "cli/line/line_values.h"
#include "cli/line/values_file.h"
#include "cli/verbs/man_sections.h"
#include "cli/line/recorded_run.h"
#include "cli/inputs/std_streams.h"
#include "cli/records/run_record.h"
#include "cli/inputs/numbers.h"
#include "cli/output/progress_line.h"
#include "cli/verbs/verb_suggestions.h"
#include "cli/verbs/verbs.h"
#include "control/about.h"
#include "platform/file_io.h"
#include "platform/version.h"

namespace velto::cli {
namespace {

// Each example with what it does after two spaces or more, so that help2man keeps it on its own
// line in the man page.
constexpr const char* kExamples =
    "Examples:\n"
    "  veltorw version                              adapter version of the emulated board\n"
    "  veltorw smbus read-word 0x0D                 a word from the target at 0x16: prints 0x0032\n"
    "  veltorw smbus read-word 0x0D --json          the same as one JSON object\n"
    "  veltorw scan                                 which addresses answer, as i2cdetect shows them\n"
    "  veltorw --board emu:board.json program examples/firmware.srec --param examples/firmware.param  program\n"
    "  veltorw --board emu:board.json compare examples/firmware.srec  compare with the image\n"
    "  veltorw --board emu:board.json read-flash --srec back.srec  read both flashes back\n"
    "  veltorw --json call ReadSMBusWord 0x0D - 0x16  any method by name\n"
    "  veltorw --board tcp:HOST:5001 --board tcp:HOST:5002 --log line.jsonl program fw.srec  two boards at once\n"
    "  veltorw --board i2c:1 smbus read-word 0x0D  the chip on the Linux I2C bus /dev/i2c-1 (docs/real-buses.md)\n"
    "Addresses are 8-bit address bytes (0x16, 0xA0); on an I2C bus (i2c:N) their upper seven bits are\n"
    "the 7-bit address: 0x16 and 0x17 both reach 7-bit 0x0b.\n"
    "Global options go before or after the verb (before `call`). `veltorw VERB --help`: one verb.\n"
    "Exit status: 0 result 0; 1 the operation failed (its result code is printed); 2 usage;\n"
    "3 compare found the target different from the image.";

constexpr int kMaxJobs = 1000;
constexpr int kMaxRetries = 100;
constexpr char kDefaultBoard[] = "emu";

constexpr const char* kGlobalGroup = "Global options (before or after the verb)";

// Stands in as the About presenter under --json, where stdout is kept for the one object.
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
  std::cout << JsonText(doc) << std::endl;
  if (output.outcome) output.outcome->MarkPrinted();
  return kExitOk;
}

// A command line that cannot be run: its message on stderr, and with --json the object too.
int Usage(const std::string& message, JsonOutcome* outcome) {
  Error(message);
  if (outcome) outcome->FinishWithError(kUsageErrorKind, message);
  return kExitUsage;
}

// What a command line CLI11 refused was reaching for: the nearest verbs for a word that is none,
// otherwise CLI11's reason and the --help of the verb typed.
std::string ParseErrorMessage(const CLI::App& app, const std::vector<std::string>& args, const CLI::ParseError& e) {
  std::string unknown;
  const std::vector<std::string> path = VerbPath(app, args, unknown);
  if (!unknown.empty()) return UnknownVerbMessage(app, path, unknown);
  std::string help = "veltorw";
  for (const std::string& verb : path) help += " " + verb;
  return std::string(e.what()) + "; see `" + help + " --help`";
}

// Whether `option` was typed on the command line (not taken from the environment).
bool Typed(const std::vector<std::string>& args, const std::string& option) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == option || arg.starts_with(option + "=")) return true;
  }
  return false;
}

// Applies the files' defaults where neither the command line nor the environment gave a value,
// and says for `veltorw config` where each value in force came from.
void ApplyConfig(const ConfigFiles& files, const std::vector<std::string>& args, const Selected& selected,
                 std::vector<std::string>& boards, std::string& progress, std::string& log, GlobalOptions& options,
                 ConfigInForce& in_force) {
  constexpr char kDefault[] = "default";
  const char* env_board = std::getenv("VELTO_BOARD");
  std::string board_source = kDefault;
  if (Typed(args, "--board")) {
    board_source = "--board";
  } else if (!boards.empty() && env_board && *env_board) {
    board_source = "VELTO_BOARD";
  } else if (files.board) {
    boards = {files.board->text};
    board_source = files.board->source;
  }
  std::string progress_source = Typed(args, "--progress") ? "--progress" : kDefault;
  if (!Typed(args, "--progress") && files.progress) {
    progress = files.progress->text;
    progress_source = files.progress->source;
  }
  std::string log_source = Typed(args, "--log") ? "--log" : kDefault;
  // A file's log records the verbs that are recorded; the others run as they would without it.
  if (log.empty() && files.log) {
    log_source = files.log->source;
    if (selected.line_verb) log = files.log->text;
  }
  std::string target_source = kDefault;
  if (files.target) {
    options.default_target = files.target->text;
    target_source = files.target->source;
  }
  in_force.settings = {
      {kConfigBoard, boards.empty() ? kDefaultBoard : boards.front(), board_source},
      {kConfigTarget, files.target ? files.target->text : "0x16", target_source},
      {kConfigProgress, progress, progress_source},
      {kConfigLog, log.empty() && files.log ? files.log->text : log, log_source},
  };
  in_force.files = files.looked_for;
}

}  // namespace

// The three argument readers turn text that does not parse into a UsageError. Main catches it
// around the parse and around the run, so a verb may call them in its callback or in its body and
// the exit status is 2 either way.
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

// The options of a run on several boards (and of a recorded run).
struct LineOptions {
  std::vector<std::string> boards;
  std::string boards_file;
  int jobs = 0;
  int retries = 0;
  std::string log;
  int outcome_fd = -1;
  int try_number = 1;
  LineSetup setup;  // serials, station, spool, the board's place
};

// The values of --set checked once, before a serial number is reserved or any board's run starts:
// a name the parameter file lacks, a placeholder no run could fill, a value its type cannot hold
// (with serial number 0 for {serial}; the board's own number is checked again in its run).
void CheckLineValues(const Selected& selected, const LineSetup& setup, const std::string& board) {
  // A comparison or a read-back puts no number on a board: it would only burn one.
  if (!setup.serials.empty() && selected.verb != "program") throw UsageError{"--serials: only program takes serial numbers"};
  if (selected.sets.empty()) return;
  const std::vector<files::ParameterValue> values = ParseSets(selected.sets);
  if (NeedsSerial(values) && setup.serials.empty()) throw UsageError{"--set: {serial} needs --serials SOURCE"};
  if (selected.param.empty()) throw UsageError{"--set: needs --param FILE, the parameter file whose values it sets"};
  const RunPlaces sample{int64_t{0}, board, 1, UtcDate(), StationName(setup)};
  std::string error;
  const auto filled = FillValues(values, sample, &error);
  ValuesFile file;
  if (!filled || !file.Make(InputPath(selected.param), ShownInput(selected.param), *filled, &error)) {
    throw UsageError{"--set: " + error};
  }
}

// With more than one board (or a boards file): the run on each, in child processes; nullopt for a
// run on one board. A command line that cannot run on several boards is a UsageError.
std::optional<int> RunOnSeveralBoards(LineOptions& line, const Selected& selected, const GlobalOptions& options,
                                      const std::vector<std::string>& args) {
  if (!line.boards_file.empty()) {
    std::string error;
    // "-" reads the list from standard input, as "-" does for every other input.
    const auto listed = ReadBoardsFile(InputPath(line.boards_file), &error);
    if (!listed) {
      const std::string opened = InputPath(line.boards_file);
      if (IsStdStream(line.boards_file) && error.starts_with(opened)) {
        error.replace(0, opened.size(), ShownInput(line.boards_file));
      }
      Error("--boards: " + error);
      return kExitFailed;
    }
    if (listed->empty()) throw UsageError{"--boards: " + ShownInput(line.boards_file) + " names no board"};
    line.boards.insert(line.boards.end(), listed->begin(), listed->end());
  }
  if (line.boards.size() < 2 && line.boards_file.empty()) return std::nullopt;
  if (!selected.line_verb) throw UsageError{"several boards: only program, compare and read-flash run on several boards"};
  for (const std::string& input : selected.inputs) {
    if (IsStdStream(input)) throw UsageError{"several boards: an input cannot be - (standard input)"};
  }
  // An input no board could read fails the run once, here, rather than once per board and try.
  for (const std::string& input : selected.inputs) {
    const platform::PathKind kind = platform::KindOfPath(input);
    if (kind == platform::PathKind::kMissing) {
      FileError(input, "no such file");
      return kExitFailed;
    }
    if (!platform::IsReadableKind(kind)) {
      FileError(input, std::string("is ") + platform::PathKindText(kind) + ", not a file");
      return kExitFailed;
    }
  }
  CheckLineValues(selected, line.setup, line.boards.front());
  std::vector<std::string> outputs = selected.outputs;
  if (!options.trace.empty()) outputs.push_back(options.trace);
  // Refused before any board starts: two boards writing one file would each report success.
  if (const auto clash = OutputsClash(outputs, line.boards)) throw UsageError{"several boards: " + *clash};
  LineRequest request;
  request.boards = line.boards;
  request.args = args;
  request.verb = selected.verb;
  request.inputs = selected.inputs;
  request.jobs = line.jobs;
  request.retries = line.retries;
  request.log = line.log;
  request.progress = options.progress;
  request.json = options.output.json;
  request.quiet = options.output.verbosity == Verbosity::kQuiet;
  request.outcome = options.output.outcome;
  request.setup = line.setup;
  request.spool = SpoolPath({line.log, -1, 1, line.setup, selected.param}, selected.inputs);
  return RunLine(request);
}

// The command's work, once the stop signals are taken.
// What the command line sets: the global options, the line's, and the verb chosen.
struct CommandLine {
  GlobalOptions options;
  bool quiet = false;
  bool verbose = false;
  bool strict = false;  // the default; the flag stays for the scripts that give it
  LineOptions line;
  std::string progress = "auto";
  Selected selected;
  std::shared_ptr<ConfigInForce> config_in_force = std::make_shared<ConfigInForce>();
};

void AddLineOptions(CLI::App& app, LineOptions& line) {
  app.add_option("--board", line.boards,
                 "Board name: emu (default), emu:STATE.json, tcp:HOST:PORT, serial:/dev/...[?baud=N], usb[:SERIAL], i2c:N[?retries=N] (a Linux I2C bus); more than once for several boards")
      ->envname("VELTO_BOARD")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--boards", line.boards_file, "A file of board names, one a line (- reads them from standard input): run on each of them");
  app.add_option("--jobs", line.jobs, "With several boards: how many run at once (default all)")
      ->check(CLI::Range(1, kMaxJobs));
  app.add_option("--retries", line.retries, "With several boards: run a failed board again up to N times")
      ->check(CLI::Range(0, kMaxRetries));
  app.add_option("--log", line.log,
                 "Record each board run (program, compare, read-flash): a JSON-lines FILE, sqlite:PATH or postgresql://...");
  app.add_option("--serials", line.setup.serials,
                 "Give each board run a serial number of its own ({serial} of --set): a counter FILE, sqlite:PATH or "
                 "postgresql://...");
  app.add_option("--serial-start", line.setup.serial_setup.start, "The first serial number of a new --serials source");
  app.add_option("--serial-step", line.setup.serial_setup.step, "The step between serial numbers of a new source (default 1)")
      ->check(CLI::PositiveNumber);
  app.add_option("--station", line.setup.station, "This station's name in records and serials (default the host name)");
  app.add_option("--spool", line.setup.spool,
                 "Where records wait that the database could not take (default veltorw-spool.jsonl beside the "
                 "parameter file)");
  app.add_option("--line-n", line.setup.n)->group("");
  // Set when this process is one board's child of a multi-board run: where it writes its record,
  // and which try it is.
  app.add_option("--outcome-fd", line.outcome_fd)->group("");
  app.add_option("--try", line.try_number)->group("");
}

void AddGlobalOptions(CLI::App& app, CommandLine& c) {
  app.set_version_flag("--version", std::string("veltorw ") + VELTO_VERSION_DOTTED,
                       "Print the version of this program and exit (the verb `version` asks the adapter)");
  AddLineOptions(app, c.line);
  app.add_option("--trace", c.options.trace, "Write the packet trace (put/got lines) to this file");
  app.add_flag("--json", c.options.output.json, "One JSON object on stdout instead of text");
  app.add_flag("-q,--quiet", c.quiet, "Print nothing on success (failures still on stderr); no progress bar");
  app.add_flag("-v,--verbose", c.verbose,
               "Print the detail: a bus verb's transfer on the bus (address both forms, command, bytes, value); "
               "with call the method, its DISPID and its parameters by name; the result line");
  CLI::Option* allow = app.add_flag(
      "--allow-unterminated", c.options.allow_unterminated,
      "Take an S-record file without a termination record (S7/S8/S9), with a warning, instead of refusing it");
  app.add_flag("--strict", c.strict, "Refuse an S-record file without a termination record (the default)")->excludes(allow);
  app.add_option("--progress", c.progress,
                 "Progress of flash runs on stderr: auto (a bar on a terminal), bar, json (a line per update), none")
      ->check(CLI::IsMember({"auto", "bar", "json", "none"}));
  for (CLI::Option* option : app.get_options()) {
    if (option->get_name() != "--help" && !option->get_group().empty()) option->group(kGlobalGroup);
  }
}

void AddVerbs(CLI::App& app, CommandLine& c) {
  Selected& selected = c.selected;
  AddCallVerb(app, selected);
  AddBusVerbs(app, selected);
  AddFlashVerbs(app, selected);
  AddFileVerbs(app, selected);
  AddDumpVerbs(app, selected);
  AddBoardsVerb(app, selected);
  AddCompletionVerb(app, selected);
  AddLogVerb(app, selected);
  AddSerialsVerb(app, selected);
  AddProbeVerbs(app, selected);
  AddConfigVerb(app, selected, c.config_in_force);
  CLI::App* about = app.add_subcommand("about", "Show the About text of the control");
  about->footer(VerbFooter("veltorw about\nveltorw about --json                 the lines as fields of one object"));
  about->callback([&selected] {
    selected.needs_board = false;
    selected.body = [](Session& session) { return PrintAbout(session.options().output); };
  });
}

// Runs `body`; a failure it throws is reported (in the JSON outcome too) and becomes the exit
// status, so no failure aborts the process.
template <typename Body>
int Guarded(JsonOutcome* json, Body body) {
  const auto failed = [json](const std::string& message) {
    Error(message);
    if (json) json->FinishWithError(kFailedErrorKind);
    return kExitFailed;
  };
  try {
    return body();
  } catch (const UsageError& e) {
    return Usage(e.message, json);
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unexpected failure");
  }
}

// The command line read; an exit status when the command ends here (help, version, a usage error).
std::optional<int> Parse(CLI::App& app, int argc, char** argv, JsonOutcome* json) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::Success& e) {  // --help, --help-all, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Usage(ParseErrorMessage(app, std::vector<std::string>(argv + 1, argv + argc), e), json);
  }
}

// The files' defaults under what was typed, then the output settings. An exit status when a
// configuration file is unusable.
std::optional<int> Settle(CommandLine& c, const std::vector<std::string>& typed, std::optional<JsonOutcome>& outcome) {
  std::string config_error;
  const std::optional<ConfigFiles> config = ReadConfigFiles(ConfigPaths(), config_error);
  if (!config) return Usage(config_error, outcome && c.options.output.json ? &*outcome : nullptr);
  ApplyConfig(*config, typed, c.selected, c.line.boards, c.progress, c.line.log, c.options, *c.config_in_force);
  if (c.quiet) c.options.output.verbosity = Verbosity::kQuiet;
  if (c.verbose) c.options.output.verbosity = Verbosity::kVerbose;
  if (c.options.output.json) control::SetAboutPresenter(&AboutToStderr);
  // The early look at the command line took a method's argument for the flag: text it is.
  if (!c.options.output.json) outcome.reset();
  c.options.output.outcome = outcome ? &*outcome : nullptr;
  c.options.progress = ParseProgressMode(c.progress).value_or(ProgressMode::kAuto);
  return std::nullopt;
}

// The chosen verb on one board, on several, or as a recorded run.
int RunSelected(CommandLine& c, const std::vector<std::string>& args, JsonOutcome* json) {
  const Selected& selected = c.selected;
  LineOptions& line = c.line;
  line.setup.dry_run = selected.dry_run;
  if (const auto exit = RunOnSeveralBoards(line, selected, c.options, args)) {
    if (json && *exit != kExitOk) json->FinishWithError(kFailedErrorKind);
    return *exit;
  }
  c.options.board = line.boards.empty() ? kDefaultBoard : line.boards.front();
  auto run = [&selected, json](const GlobalOptions& run_options) {
    Session session(run_options);
    int exit = selected.needs_board && !session.Open() ? kExitFailed : selected.body(session);
    if (!session.Close() && exit == kExitOk) exit = kExitFailed;
    if (json && exit != kExitOk) json->FinishWithError(exit == kExitUsage ? kUsageErrorKind : kFailedErrorKind);
    return ExitAfterInterrupt(exit);
  };
  if (line.log.empty() && line.outcome_fd < 0 && line.setup.serials.empty()) return run(c.options);
  if (!selected.line_verb) throw UsageError{"--log, --serials: only program, compare and read-flash are recorded"};
  CheckLineValues(selected, line.setup, c.options.board);
  return RunRecorded(c.options, selected.verb, selected.inputs,
                     {line.log, line.outcome_fd, line.try_number, line.setup, selected.param}, run);
}

int RunCommand(int argc, char** argv) {
  CLI::App app{"veltorw: drive the QD5140 adapter board and its target chip (or the built-in emulated board)"};
  app.require_subcommand(1);
  app.fallthrough();  // the global options also after the verb; set before the verbs, which inherit it
  CommandLine c;
  AddGlobalOptions(app, c);
  AddVerbs(app, c);
  app.footer(kExamples);  // after the verbs: each shows its own examples, not these
  if (argc == 2 && std::string_view(argv[1]) == kManSectionsOption) {
    std::fputs(ManSections(app).c_str(), stdout);
    return kExitOk;
  }

  // With --json every outcome is one object on stdout; what goes to stderr is kept for it.
  std::optional<JsonOutcome> outcome;
  if (WantsJson(argc, argv)) outcome.emplace();
  JsonOutcome* early = outcome ? &*outcome : nullptr;
  std::optional<int> ended;
  if (const int exit = Guarded(early, [&] { ended = Parse(app, argc, argv, early); return kExitOk; }); exit != kExitOk) {
    return exit;
  }
  if (ended) return *ended;
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The files' defaults, once the command line is read (so that --help needs no good file).
  if (const auto unusable = Settle(c, args, outcome)) return *unusable;
  JsonOutcome* json = outcome ? &*outcome : nullptr;
  return Guarded(json, [&] { return RunSelected(c, args, json); });
}

// Standard output flushed at the end: a closed pipe (`veltorw log ... | head`) or a full disk fails
// the command with the system's reason, since SIGPIPE no longer ends it.
int FlushStandardOutput(int exit) {
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::cout.fail() || std::ferror(stdout);
  if (!failed) return exit;
  Error(std::string("standard output: cannot write: ") + std::strerror(errno ? errno : EIO));
  return exit == kExitOk ? kExitFailed : exit;
}

int Main(int argc, char** argv) {
  KeepStandardDescriptors();
  TakeStopSignals();
  return FlushStandardOutput(RunCommand(argc, argv));
}

}  // namespace velto::cli
