// The verbs that need no board: scrambling S-record files and back, and loading an image as a
// programming run would, with the device type given, to see what would be programmed.
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/verbs/argument_help.h"
#include "cli/inputs/flash_files.h"
#include "cli/inputs/input_file.h"
#include "cli/output/load_report.h"
#include "cli/verbs/method_files.h"
#include "cli/inputs/numbers.h"
#include "files/srec_writer.h"
#include "cli/inputs/std_streams.h"
#include "cli/verbs/verbs.h"
#include "files/scrambler.h"
#include "files/srec_loader.h"
#include "flash/flash_methods.h"
#include "flash/target_reader.h"
#include "target/target_commands.h"
#include "target/target_config.h"

namespace velto::cli {
namespace {

// A device type of the geometry table's last row (every type it does not name gets that row).
constexpr const char* kDefaultDeviceType = "0x0300";

struct FileOptions {
  std::string input;
  std::string output;
  std::string key;
  std::string param;
  std::string device_type = kDefaultDeviceType;
  std::string data_out;
  std::string instr_out;
  std::string copy;
  std::string srec_out;
};

// What the board holds after programming `image` for `geometry`: every instruction word (the
// image's, erased beyond it, as the whole flash is erased first) and the data flash of the
// geometry, in read-flash --srec's record layout, so the two files compare byte for byte.
std::string ProgrammedSrec(const files::FlashImage& image, const target::TargetGeometry& geometry) {
  constexpr int kInstrWords = files::kInstrBufferBytes / files::kInstrSlotBytes;
  const int loaded = std::clamp(image.InstrByteCount / files::kInstrSlotBytes, 0, kInstrWords);
  std::vector<uint32_t> words(static_cast<size_t>(kInstrWords), target::kErasedInstrWord);
  for (int i = 0; i < loaded; ++i) {
    const uint8_t* slot = image.InstrBuffer + files::kInstrSlotBytes * i;
    words[static_cast<size_t>(i)] = ((slot[1] << 16) | (slot[2] << 8) | slot[3]) & target::kInstrWordMask;
  }
  const size_t data_size = std::min<size_t>(geometry.DataFlashSz, sizeof image.DataFlashArea);
  const std::vector<uint8_t> data(image.DataFlashArea, image.DataFlashArea + data_size);
  return files::FlashSrecText(geometry.DataFlashStartAddr, data, words);
}

int ScrambleVerb(Session& session, const FileOptions& o, bool scramble) {
  Report report(session.options().output);
  if (IsStdStream(o.output)) report.SendTextToStderr();
  OutputThroughFile output(o.output);
  if (output.name().empty()) {
    Error(output.error());
    return kExitFailed;
  }
  const std::string input = InputPath(o.input);
  files::ScrambleResult result;
  std::string error;
  if (!scramble) {
    result = files::UnscrambleFile(input.c_str(), output.name().c_str(), &error);
  } else {
    const std::vector<uint8_t> key = o.key.empty() ? files::RandomKey() : BytesArg("--key", o.key);
    result = files::ScrambleFile(input.c_str(), output.name().c_str(), key, &error);
  }
  if (result != files::ScrambleResult::kOk) {
    // The error names the file and gives the system's reason; the key is the one fault without.
    if (error.empty()) error = (result == files::ScrambleResult::kBadKey ? "--key" : o.input) + ": " +
                               std::string(files::ScrambleResultText(result));
    Error(error);
    return result == files::ScrambleResult::kBadKey ? kExitUsage : kExitFailed;
  }
  if (!output.Deliver()) {
    Error(output.error());
    return kExitFailed;
  }
  report.Value("written", ShownOutput(o.output));
  return report.Finish();
}

// Reads an input before the load; on failure reports it with the result the loader gives.
bool ReadInput(InputFile& file, const std::string& path, const InputFormat& format, Report& report) {
  if (path.empty() || file.Read(path, format.max_bytes)) return true;
  Error(file.error());
  report.SetFile(path);
  report.Result(format.result_code);
  return false;
}

int ImageVerb(Session& session, const FileOptions& o) {
  uint16_t device_type = static_cast<uint16_t>(ShortArg("--device-type", o.device_type));
  Report report(session.options().output);
  if (OneOutputIsStdout({o.data_out, o.instr_out, o.srec_out})) report.SendTextToStderr();
  InputFile srec;
  InputFile param;
  InputFile copy;
  if (!ReadInput(srec, o.input, kSrecInput, report) || !ReadInput(param, o.param, kConfigInput, report) ||
      !ReadInput(copy, o.copy, kConfigInput, report)) {
    return report.Finish();
  }
  srec.DropBytes();  // the checks and the load open its snapshot
  const JudgedInputs judged{ShownInput(o.input), srec.name(), ShownInput(o.param),
                            o.param.empty() ? nullptr : &param.bytes()};
  if (auto refused = JudgeInputs(judged, session.options().allow_unterminated, session.options().output)) {
    return *refused;
  }
  report.SetFile(ShownInput(o.input));
  auto image = files::NewFlashImage();
  const std::string param_name = o.param.empty() ? "" : param.name();
  files::LoadStop stop;
  int code = 0;
  if (o.copy.empty()) {
    code = files::LoadSrecImageForDevice(device_type, srec.name().c_str(), param_name.c_str(), nullptr, image.get(),
                                         &stop);
  } else {
    // A copy file carries values over from the chip: the load reads it (and its device type) as
    // programming does, and changes nothing on it.
    if (!session.Open()) return kExitFailed;
    flash::LinkTargetReader reader;
    code = files::LoadSrecImage(reader, srec.name().c_str(), param_name.c_str(), copy.name().c_str(), image.get(), &stop);
    device_type = image->DeviceType;
  }
  if (code != 0) {
    int line = 0;
    const std::string stopped = StopFile(stop, {o.input, o.param, o.copy}, o.input, line);
    report.SetFile(stopped, line);
  }
  // What programming would make of the image: the counts of a file that repeats addresses.
  if (code == 0) code = flash::ProgrammingVerdict(*image);
  report.Result(code);
  if (code != 0) return report.Finish();

  const target::TargetGeometry g = target::LookupTargetGeometry(device_type);
  report.Value("device_type", device_type, Hex16(device_type));
  report.Value("instr_byte_count", image->InstrByteCount);
  report.Value("data_flash_count", image->DataFlashCount);
  report.Value("parameter_byte_count", image->ParameterByteCount);
  report.Value("geometry",
               {{"data_flash_start", g.DataFlashStartAddr}, {"data_flash_size", g.DataFlashSz},
                {"reserved_size", g.RsvdDataFlashSz}},
               Hex16(static_cast<int>(g.DataFlashStartAddr)) + ", " + std::to_string(g.DataFlashSz) + " bytes, " +
                   std::to_string(g.RsvdDataFlashSz) + " reserved");
  const files::FirmwareIdentity id = files::ImageIdentity(*image);
  report.Value("identity", {{"device_code", id.DeviceCode}, {"version", id.Version}, {"erased", id.Erased()}},
               id.Erased() ? "erased" : "device code " + std::to_string(id.DeviceCode) + ", version " + Hex16(id.Version));
  // Made again from the image file at any time: replaced whole, but not flushed to disk.
  constexpr platform::Flush kDerived = platform::Flush::kNot;
  bool written = true;
  if (!o.data_out.empty()) written &= WriteBinary(o.data_out, image->DataFlashArea, sizeof image->DataFlashArea, kDerived);
  if (!o.instr_out.empty()) {
    const size_t n = static_cast<size_t>(std::clamp(image->InstrByteCount, 0, files::kInstrBufferBytes));
    written &= WriteBinary(o.instr_out, image->InstrBuffer, n, kDerived);
  }
  if (!o.srec_out.empty()) written &= WriteOutput(o.srec_out, ProgrammedSrec(*image, g), kDerived);
  if (!written) report.OutputFailed();
  return report.Finish();
}

}  // namespace

void AddFileVerbs(CLI::App& app, Selected& selected) {
  auto o = std::make_shared<FileOptions>();
  for (bool scramble : {true, false}) {
    CLI::App* verb = app.add_subcommand(scramble ? "scramble" : "unscramble",
                                        scramble ? "Write a scrambled copy of an S-record file"
                                                 : "Write the plain text of a scrambled S-record file");
    verb->add_option("INPUT", o->input, "File to read")->required();
    verb->add_option("OUTPUT", o->output, "File to write (may be INPUT)")->required();
    if (scramble) verb->add_option("--key", o->key, "Key bytes (default: a fresh random key)");
    verb->footer(VerbFooter(scramble ? "veltorw scramble fw.srec fw.scr --key x:0102030405060708"
                                     : "veltorw unscramble fw.scr fw.srec"));
    verb->callback([o, scramble, &selected] {
      selected.needs_board = false;
      selected.body = [o, scramble](Session& s) { return ScrambleVerb(s, *o, scramble); };
    });
  }

  CLI::App* image = app.add_subcommand("image", "Load an S-record file as programming would, with no board");
  image->add_option("FILE", o->input, "Firmware S-record file (plain or scrambled)")->required();
  image->add_option("--param", o->param, "Parameter file patching the data flash");
  image->add_option("--device-type", o->device_type, "Device type to load for (default 0x0300)");
  image->add_option("--data-out", o->data_out, "Write the 2048-byte data-flash area here");
  image->add_option("--instr-out", o->instr_out, "Write the loaded bytes of the instruction buffer here");
  image->add_option("--copy", o->copy, "Copy file carrying values over from the chip (reads the board)");
  image->add_option("--srec", o->srec_out,
                    "Write what the board holds after programming, laid out as read-flash --srec writes it");
  image->footer(VerbFooter("veltorw image fw.srec --param fw.param\n"
                           "veltorw image fw.srec --device-type 0x0104 --json\n"
                           "veltorw image fw.srec --device-type 0x0202 --param fw.param --srec want.srec\n"
                           "veltorw read-flash --srec got.srec && cmp want.srec got.srec    the whole verification"));
  image->callback([o, &selected] {
    selected.needs_board = false;
    selected.body = [o](Session& s) { return ImageVerb(s, *o); };
  });
}

}  // namespace velto::cli
