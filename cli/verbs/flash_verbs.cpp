// The flash verbs: program and compare from S-record files, read both flashes back to binary or
// S-record files, and program them from binary files. A run shows the progress view and turns
// Ctrl-C into Cancel.
#include <chrono>
#include <memory>

#include "cli/verbs/argument_help.h"
#include "cli/verbs/argument_ranges.h"
#include "cli/verbs/dry_run.h"
#include "cli/inputs/flash_files.h"
#include "control/host_arguments.h"
#include "cli/line/line_values.h"
#include "cli/records/run_record.h"
#include "cli/line/values_file.h"
#include "cli/verbs/method_files.h"
#include "cli/inputs/numbers.h"
#include "files/srec_writer.h"
#include "cli/inputs/std_streams.h"
#include "cli/verbs/verbs.h"
#include "bus/smbus.h"
#include "files/flash_image.h"
#include "files/srec_loader.h"
#include "flash/flash_methods.h"
#include "target/target_config.h"
#include "link/result_codes.h"
#include "link/wire.h"
#include "platform/file_io.h"

namespace velto::cli {
namespace {

constexpr short kReadDeviceTypeCmd = 0x0D;
constexpr int kAllInstrWords = files::kInstrBufferBytes / files::kInstrSlotBytes;
// The largest binary files program-flash takes: the whole data-flash area, and the instruction
// buffer's size (more than the 24,576 words of 3 bytes that read-flash writes).
constexpr size_t kMaxDataFlashFileBytes = files::kDataFlashAreaBytes;
constexpr size_t kMaxInstrFileBytes = files::kInstrBufferBytes;

struct FlashOptions {
  std::string file;
  std::string param;
  std::string copy;
  std::string data_out;
  std::string instr_out;
  std::string srec_out;
  std::string data_in;
  std::string instr_in;
  std::string target = "0x17";
  std::string words = std::to_string(kAllInstrWords);
  bool dry_run = false;
  std::vector<std::string> sets;  // --set NAME=VALUE
};

constexpr int32_t kDataFlashRowBytes = 32;
constexpr int32_t kInstrRowWords = 32;

// `count` rounded up to whole rows of `row`.
int32_t CoveringRows(int32_t count, int32_t row) { return (count + row - 1) / row * row; }

// Seconds since `start`, for a run's summary.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The run's summary for an S-record file: its words and data-flash bytes as the judge loaded its
// snapshot.
void SummarizeSrec(const Session& session, const MethodInputs& inputs, RunSummary::Verb verb, double seconds) {
  if (session.progress().mode() == ProgressMode::kNone) return;
  session.progress().Summary({verb, inputs.instruction_words(), inputs.data_flash_bytes(), seconds});
}

// The device type and its geometry; nullopt (reported) when the target does not answer.
std::optional<target::TargetGeometry> TargetGeometry(short target, Report& report) {
  short device_type = 0;
  const short code = bus::ReadSMBusWord(kReadDeviceTypeCmd, device_type, target);
  if (code != 0) {
    report.Result(code);
    return std::nullopt;
  }
  report.Value("device_type", static_cast<uint16_t>(device_type), Hex16(device_type));
  return target::LookupTargetGeometry(static_cast<uint16_t>(device_type));
}

int ReadFlashVerb(Session& session, const FlashOptions& o) {
  const short target = ShortArg("--target", o.target);
  CheckCarried("read-flash", "--target", o.target, "ReadFlash", "nTargetID");
  const int32_t words = LongArg("--words", o.words);
  CheckArgument("read-flash", "--words", o.words);
  const bool to_stdout = OneOutputIsStdout({o.data_out, o.instr_out, o.srec_out});
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  if (to_stdout) report.SendTextToStderr();
  const auto geometry = TargetGeometry(target, report);
  if (!geometry) return report.Finish();
  bus::VectorOut data;
  bus::VectorOut instr(sizeof(uint32_t));
  // ReadFlash reads whole rows and leaves what lies past the last one as it was: it is asked for
  // the rows that cover the sizes, and exactly the sizes are kept.
  const auto data_wanted = static_cast<size_t>(geometry->DataFlashSz);
  const auto words_wanted = static_cast<size_t>(words);
  int32_t data_size = CoveringRows(static_cast<int32_t>(data_wanted), kDataFlashRowBytes);
  int32_t instr_size = CoveringRows(words, kInstrRowWords);  // the sizes ReadFlash fills in (LONG is long on Windows)
  short code;
  const auto start = std::chrono::steady_clock::now();
  {
    CancelOnInterrupt cancel;
    code = flash::ReadFlash(static_cast<int32_t>(geometry->DataFlashStartAddr & 0xFFFF), 0, data, data_size, instr,
                            instr_size, target);
  }
  NoteLateCancel(flash::RunKind::kRead, code == 0);
  report.Result(code);
  if (code != 0) return report.Finish();
  std::vector<uint8_t> data_bytes = data.bytes();
  data_bytes.resize(data_wanted);
  std::vector<uint32_t> instr_words = instr.words();
  instr_words.resize(words_wanted);
  for (uint32_t& w : instr_words) w &= 0x3FFFFF;
  report.Value("data_flash_bytes", data_bytes.size());
  report.Value("instruction_words", instr_words.size());
  session.progress().Summary({RunSummary::Verb::kRead, static_cast<int64_t>(instr_words.size()),
                              static_cast<int64_t>(data_bytes.size()), SecondsSince(start)});
  bool written = true;
  if (!o.data_out.empty()) written &= WriteBinary(o.data_out, data_bytes.data(), data_bytes.size());
  if (!o.instr_out.empty()) {
    const auto bytes = WordsToBytes(instr_words);
    written &= WriteBinary(o.instr_out, bytes.data(), bytes.size());
  }
  if (!o.srec_out.empty()) {
    written &= WriteOutput(o.srec_out, files::FlashSrecText(geometry->DataFlashStartAddr, data_bytes, instr_words));
  }
  if (!written) report.OutputFailed();
  return report.Finish();
}

int ProgramFlashVerb(Session& session, const FlashOptions& o) {
  const short target = ShortArg("--target", o.target);
  CheckCarried("program-flash", "--target", o.target, "ProgramFlash", "nTargetID");
  const auto data_bytes = ReadBinary(o.data_in, kMaxDataFlashFileBytes);
  const auto instr_bytes = ReadBinary(o.instr_in, kMaxInstrFileBytes);
  if (!data_bytes || !instr_bytes) return kExitFailed;
  const auto words = BytesToWords(*instr_bytes);
  if (!words) {
    FileError(o.instr_in, "holds " + std::to_string(instr_bytes->size()) + " bytes, not whole 3-byte words");
    return kExitUsage;
  }
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  const auto geometry = TargetGeometry(target, report);
  if (!geometry) return report.Finish();
  // Judged as the control judges the host's arrays (two elements at least).
  const bus::BlockIn data_block = control::AsHostArray(*data_bytes);
  const bus::BlockIn instr_block = control::AsHostArray(bus::WordsIn(*words));
  short code;
  const auto start = std::chrono::steady_clock::now();
  {
    CancelOnInterrupt cancel;
    code = flash::ProgramFlash(static_cast<int32_t>(geometry->DataFlashStartAddr), 0, data_block,
                               static_cast<int32_t>(data_bytes->size()), static_cast<int32_t>(geometry->RsvdDataFlashSz),
                               instr_block, static_cast<int32_t>(words->size()), target);
  }
  NoteLateCancel(flash::RunKind::kProgram, code == 0);
  if (code == 0) {
    session.progress().Summary({RunSummary::Verb::kProgrammed, static_cast<int64_t>(words->size()),
                                static_cast<int64_t>(data_bytes->size()), SecondsSince(start)});
  }
  report.Result(code);
  return report.Finish();
}

// The facts of a verb that runs on several boards and is recorded.
void SelectLineVerb(Selected& selected, const std::string& verb, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs) {
  selected.line_verb = true;
  selected.verb = verb;
  selected.inputs.clear();
  for (const std::string& f : inputs) {
    if (!f.empty()) selected.inputs.push_back(f);
  }
  selected.outputs.clear();
  for (const std::string& f : outputs) {
    if (!f.empty()) selected.outputs.push_back(f);
  }
}

std::string InputOrNone(const std::string& text) { return text.empty() ? "-" : InputPath(text); }

// The values of --set filled in for this run, with the parameter file that holds them; nothing
// without --set. Throws UsageError for values that cannot be set: nothing is sent then.
std::vector<files::ParameterValue> SetValues(const Session& session, const FlashOptions& o, ValuesFile& file) {
  if (o.sets.empty()) return {};
  if (o.param.empty()) throw UsageError{"--set: needs --param FILE, the parameter file whose values it sets"};
  const GlobalOptions& options = session.options();
  const RunPlaces alone{std::nullopt, options.board, 1, UtcDate(), HostName()};
  const RunPlaces& places = options.places ? *options.places : alone;
  std::string error;
  const auto values = FillValues(ParseSets(o.sets), places, &error);
  if (!values || !file.Make(InputPath(o.param), ShownInput(o.param), *values, &error)) throw UsageError{"--set: " + error};
  if (options.output.recorder) {
    // The record names the parameter file as given, with its own digest, and the values apart.
    options.output.recorder->InputRead(o.param, file.original());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const files::ParameterValue& v : *values) pairs.emplace_back(v.name, v.value);
    options.output.recorder->SetValues(pairs);
  }
  return *values;
}

int SrecVerb(Session& session, const FlashOptions& o, bool compare) {
  if (IsStdStream(o.file) + IsStdStream(o.param) + IsStdStream(o.copy) > 1) {
    throw UsageError{"only one input can be - (standard input)"};
  }
  ValuesFile values_file;
  const std::vector<files::ParameterValue> values = SetValues(session, o, values_file);
  const std::string param = values.empty() ? o.param : values_file.path();
  std::vector<std::string> args = {InputPath(o.file)};
  std::string method = compare ? "CompareSrecWithCfg" : "ProgramFromSrecWithCfg";
  if (!compare && o.param.empty() && o.copy.empty()) {
    method = "ProgramFromSrec";  // keeps the default delays, as a plain programming run does
  } else {
    args.push_back(values.empty() ? InputOrNone(o.param) : param);
    args.push_back(InputOrNone(o.copy));
  }
  if (o.dry_run) {
    return DryRunVerb(session, method, args, {ShownInput(o.file), ShownInput(o.param), ShownInput(o.copy)}, values);
  }
  // The run's result line alone; the method and its file by name with -v.
  Presentation shown;
  shown.method = Show::kVerbose;
  const auto start = std::chrono::steady_clock::now();
  MethodInputs inputs;
  const int exit = RunMethod(session, method, args, shown, ShownInput(o.file), inputs);
  if (exit == kExitOk) {
    SummarizeSrec(session, inputs, compare ? RunSummary::Verb::kCompared : RunSummary::Verb::kProgrammed,
                  SecondsSince(start));
  }
  return exit;
}

void AddCfgOptions(CLI::App* app, FlashOptions& o) {
  app->add_option("--param", o.param, "Parameter file patching the data flash");
  app->add_option("--copy", o.copy, "Copy file carrying data-flash values over from the target");
  app->add_flag("--dry-run", o.dry_run,
                "Load and check everything, send no flash command; print the packets, answers, bytes and time the run would take");
  app->add_option("--set", o.sets,
                  "NAME=VALUE: the parameter file's NAME takes VALUE for this run (more than once); VALUE may hold "
                  "{serial}, {serial:06}, {board}, {n}, {date}, {station}")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

void AddFlashVerbs(CLI::App& app, Selected& selected) {
  auto o = std::make_shared<FlashOptions>();

  CLI::App* program = app.add_subcommand("program", "Erase, program and verify the target from an S-record file");
  program->add_option("FILE", o->file, "Firmware S-record file (plain or scrambled)")->required();
  program->footer(VerbFooter("veltorw --board emu:b.json program fw.srec --param fw.param --copy fw.copy\n"
                             "veltorw -q program fw.srec                    nothing on stdout; the exit status says"));
  AddCfgOptions(program, *o);
  program->callback([o, &selected] {
    selected.needs_board = false;
    SelectLineVerb(selected, "program", {o->file, o->param, o->copy}, {});
    selected.dry_run = o->dry_run;
    selected.param = o->param;
    selected.sets = o->sets;
    selected.body = [o](Session& s) { return SrecVerb(s, *o, false); };
  });

  CLI::App* compare = app.add_subcommand("compare", "Compare the target's flash with an S-record file");
  compare->add_option("FILE", o->file, "Firmware S-record file")->required();
  compare->footer(VerbFooter("veltorw --board emu:b.json compare fw.srec --param fw.param    exit 3 when it differs"));
  AddCfgOptions(compare, *o);
  compare->callback([o, &selected] {
    selected.needs_board = false;
    SelectLineVerb(selected, "compare", {o->file, o->param, o->copy}, {});
    selected.dry_run = o->dry_run;
    selected.param = o->param;
    selected.sets = o->sets;
    selected.body = [o](Session& s) { return SrecVerb(s, *o, true); };
  });

  CLI::App* read = app.add_subcommand("read-flash", "Read both flashes back to binary and S-record files");
  read->add_option("--data-out", o->data_out, "Data-flash bytes");
  read->add_option("--instr-out", o->instr_out, "Instruction words, 3 bytes each, low byte first");
  read->add_option("--srec", o->srec_out, "Both flashes as an S-record file that programs back to the same flash");
  read->add_option("--words", o->words, "Instruction words to read, 0 .. 24576, 3 bytes each (default all 24576; 0: the data flash alone)");
  read->add_option("--target", o->target, "8-bit SMBus address of the target in flash mode, read/write bit clear (default 0x17)");
  read->footer(VerbFooter("veltorw --board emu:b.json read-flash --srec back.srec\n"
                          "veltorw read-flash --data-out d.bin --instr-out i.bin --words 512"));
  read->callback([o, &selected] {
    selected.needs_board = false;
    SelectLineVerb(selected, "read-flash", {}, {o->data_out, o->instr_out, o->srec_out});
    selected.body = [o](Session& s) { return ReadFlashVerb(s, *o); };
  });

  CLI::App* write = app.add_subcommand("program-flash", "Program both flashes from binary files (as read-flash writes them)");
  write->add_option("--data", o->data_in, "Data-flash bytes")->required();
  write->add_option("--instr", o->instr_in, "Instruction words, 3 bytes each, low byte first")->required();
  write->add_option("--target", o->target, "8-bit SMBus address of the target in flash mode, read/write bit clear (default 0x17)");
  write->footer(VerbFooter("veltorw --board emu:b.json program-flash --data d.bin --instr i.bin"));
  write->callback([o, &selected] {
    selected.needs_board = false;
    selected.body = [o](Session& s) { return ProgramFlashVerb(s, *o); };
  });
}

std::optional<std::vector<uint8_t>> ReadBinary(const std::string& path, size_t max_bytes) {
  std::string bytes;
  std::string error;
  if (platform::ReadWholeFile(InputPath(path), max_bytes, bytes, &error) != platform::ReadStatus::kOk) {
    Error(error);
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WriteOutput(const std::string& path, std::string_view bytes, platform::Flush flush) {
  CancelOnInterrupt held;  // a stop signal waits for the replace: no temporary is left behind
  std::string error;
  if (IsStdStream(path)) {
    if (WriteStdout(bytes, &error)) return true;
    Error(error);
    return false;
  }
  if (!platform::ReplaceFile(path, bytes, platform::WriteTarget::kStreamAllowed, &error, flush)) {
    Error(error);
    return false;
  }
  return true;
}

bool WriteBinary(const std::string& path, const uint8_t* bytes, size_t count, platform::Flush flush) {
  return WriteOutput(path, std::string_view(reinterpret_cast<const char*>(bytes), count), flush);
}

std::vector<uint8_t> WordsToBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 3);
  for (uint32_t w : words) bytes.insert(bytes.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)});
  return bytes;
}

std::optional<std::vector<uint32_t>> BytesToWords(const std::vector<uint8_t>& bytes) {
  if (bytes.size() % 3 != 0) return std::nullopt;
  std::vector<uint32_t> words;
  for (size_t i = 0; i < bytes.size(); i += 3) words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16);
  return words;
}

}  // namespace velto::cli
