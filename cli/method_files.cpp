// File arguments read up front, the termination record, and a Ctrl-C after the last packet.
#include "cli/method_files.h"

#include "files/flash_image.h"
#include "files/srec_loader.h"
#include "flash/progress_dialog.h"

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

}  // namespace

std::optional<int> MethodInputs::Prepare(const control::MethodInfo& m, std::vector<std::string>& args,
                                         const OutputOptions& output) {
  for (size_t i = 0; i < m.params.size() && i < args.size(); ++i) {
    const InputFormat* format = FormatOf(m.params[i].file);
    if (format == nullptr || args[i] == kNoFile || args[i].empty()) continue;
    InputFile& file = files_.emplace_back();
    if (!file.Read(args[i], format->max_bytes)) {
      Error(file.error());
      Report report(output);
      report.SetFile(args[i]);
      report.Value("method", m.name);
      report.Result(format->result_code);
      return report.Finish();
    }
    if (m.params[i].file == control::FileKind::kSrec) {
      srec_path_ = args[i];
      srec_ = file.name();
    }
    args[i] = file.name();
  }
  return std::nullopt;
}

bool JudgeTermination(const std::string& shown, bool terminated, bool strict) {
  if (terminated) return true;
  FileError(shown, strict ? std::string(kNoTerminationText) + " (refused with --strict)" : kNoTerminationText);
  return !strict;
}

bool CheckTermination(const std::string& shown, const std::string& name, bool strict) {
  auto image = files::NewFlashImage();
  if (files::LoadSrecImageForDevice(kProbeDeviceType, name.c_str(), nullptr, nullptr, image.get()) != 0) return true;
  return JudgeTermination(shown, image->TerminationSeen, strict);
}

void NoteLateCancel(flash::RunKind kind, bool finished) {
  if (flash::TakeUnheededCancel(kind) && finished) Error(kLateCancelText);
}

}  // namespace velto::cli
