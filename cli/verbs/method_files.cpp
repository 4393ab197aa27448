// File arguments read once into snapshots and judged, and a Ctrl-C after the last packet.
#include "cli/verbs/method_files.h"

#include "cli/output/run_observer.h"
#include "cli/inputs/std_streams.h"
#include "files/config_lines.h"
#include "files/flash_image.h"
#include "files/parameter_file.h"
#include "files/srec_loader.h"
#include "flash/progress_dialog.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

// Any device type loads the records the same way; the data-flash windows do not depend on it.
constexpr uint16_t kProbeDeviceType = 0x0300;

constexpr char kNoFile[] = "-";

// What each kind of file parameter of the dispatch table reads.
struct FileFormat {
  control::FileKind kind;
  const InputFormat& format;
};

const FileFormat kFileFormats[] = {
    {control::FileKind::kSrec, kSrecInput},
    {control::FileKind::kConfig, kConfigInput},
    {control::FileKind::kScript, kScriptInput},
};

const InputFormat* FormatOf(control::FileKind kind) {
  for (const FileFormat& f : kFileFormats) {
    if (f.kind == kind) return &f.format;
  }
  return nullptr;
}

std::string Shown(const std::string& given) {
  return given == InputPath(std::string(kStdStream)) ? ShownInput(std::string(kStdStream)) : given;
}

}  // namespace

std::optional<int> MethodInputs::Prepare(const control::MethodInfo& m, std::vector<std::string>& args,
                                         const OutputOptions& output) {
  int configs = 0;  // the loader applies the parameter file first, then the copy file
  for (size_t i = 0; i < m.params.size() && i < args.size(); ++i) {
    const control::FileKind kind = m.params[i].file;
    const InputFormat* format = FormatOf(kind);
    if (format == nullptr) continue;
    const bool config = kind == control::FileKind::kConfig;
    const int config_index = config ? configs++ : -1;
    if (args[i] == kNoFile || args[i].empty()) continue;
    InputFile& file = files_.emplace_back();
    if (!file.Read(args[i], format->max_bytes)) {
      Error(file.error());
      Report report(output);
      report.SetFile(args[i]);
      report.Value("method", m.name);
      report.Result(format->result_code);
      return report.Finish();
    }
    if (output.recorder) output.recorder->InputRead(args[i], file.bytes());
    if (kind == control::FileKind::kSrec) {
      srec_path_ = args[i];
      srec_ = file.name();
    } else if (config_index == 0) {
      param_path_ = args[i];
      param_ = file.name();
      param_file_ = &file;
    } else if (config_index == 1) {
      copy_ = file.name();
    }
    args[i] = file.name();
  }
  return std::nullopt;
}

namespace {

std::optional<int> JudgeParameterFile(const JudgedInputs& files) {
  if (files.param_bytes == nullptr) return std::nullopt;
  const auto misread = files::FindMisreadParameterLine(*files.param_bytes);
  if (!misread) return std::nullopt;
  const std::string why =
      misread->nul ? "holds a NUL character, where the reader would end it"
                   : "is " + std::to_string(misread->length) + " characters long (with its line feed); lines are read " +
                         std::to_string(files::kConfigLineChars) +
                         " at a time, so its rest would be read as lines of their own and every later parameter would move";
  FileError(files.param_shown, "the line " + why, misread->line);
  return kExitFailed;
}

}  // namespace

std::optional<int> JudgeInputs(const JudgedInputs& files, bool allow_unterminated, const OutputOptions& output,
                               ImageCounts* counts) {
  if (auto refused = JudgeParameterFile(files)) return refused;
  if (files.srec.empty()) return std::nullopt;
  auto image = files::NewFlashImage();
  if (files::LoadSrecImageForDevice(kProbeDeviceType, files.srec.c_str(), nullptr, nullptr, image.get()) != 0) {
    return std::nullopt;
  }
  if (image->DataRecords == 0) {
    FileError(files.srec_shown, "holds no data record (S1, S2 or S3): there is no image in it");
    return kExitFailed;
  }
  if (image->TerminationSeen && !image->TerminationChecksumGood) {
    // A bad record like any other: the control's result for it, under the file and line.
    Report report(output);
    const std::string label = files.srec_shown + ":" + std::to_string(image->TerminationLine);
    report.SetFile(label);
    report.Detail("line", image->TerminationLine, label);
    report.Result(link::rc::kSrecChecksum);
    return report.Finish();
  }
  if (!image->TerminationSeen) {
    if (!allow_unterminated) {
      FileError(files.srec_shown, std::string(kNoTerminationText) + " (--allow-unterminated accepts it)");
      return kExitFailed;
    }
    FileError(files.srec_shown, std::string(kNoTerminationText) + " (accepted with --allow-unterminated)");
  }
  if (counts != nullptr) *counts = {image->InstrByteCount / files::kInstrSlotBytes, image->DataFlashCount};
  return std::nullopt;
}

std::optional<int> MethodInputs::Judge(bool allow_unterminated, const OutputOptions& output) {
  const JudgedInputs files{Shown(srec_path_), srec_, Shown(param_path_), param_file_ ? &param_file_->bytes() : nullptr};
  return JudgeInputs(files, allow_unterminated, output, &counts_);
}

void NoteLateCancel(flash::RunKind kind, bool finished) {
  if (flash::TakeUnheededCancel(kind) && finished) Error(kLateCancelText);
}

}  // namespace velto::cli
