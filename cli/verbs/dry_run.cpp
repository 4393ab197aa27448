// The counting driver of a dry run and the dry-run verb.
#include "cli/verbs/dry_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "cli/verbs/method_files.h"
#include "cli/inputs/numbers.h"
#include "emu/board.h"
#include "files/flash_image.h"
#include "files/srec_loader.h"
#include "flash/flash_methods.h"
#include "flash/progress_view.h"
#include "flash/target_reader.h"
#include "link/driver.h"
#include "link/result_codes.h"

namespace velto::cli {
namespace {

constexpr double kMicrosPerSecond = 1e6;

// An answering driver: every put is executed at once by an emulated board of its own (modelled
// time only, no wall time), its answers are served to GetPacket within its time-out, and both
// directions are counted. One thread may put while another reads, as in a streamed run.
class CountingDriver : public link::Driver {
 public:
  explicit CountingDriver(uint16_t device_type) { board_.chip().set_device_type(device_type); }

  int OpenDevice(const char*) override { return 0; }
  int CloseDevice() override { return 0; }
  bool GetFreeBoards(int, uint8_t*, int*) override { return false; }
  bool GetAllBoards(int, uint8_t*, int*) override { return false; }

  int PutPacket(int, int count, const uint8_t* bytes) override {
    std::vector<emu::Emission> out;
    {
      std::lock_guard lock(mutex_);
      board_.Feed(bytes, static_cast<size_t>(count), out);
      ++figures_.packets;
      figures_.bytes_sent += static_cast<uint64_t>(count);
      for (const emu::Emission& e : out) {
        answers_.insert(answers_.end(), e.bytes.begin(), e.bytes.end());
        ++figures_.answers;
        figures_.bytes_received += e.bytes.size();
      }
    }
    ready_.notify_all();
    return count;
  }

  int GetPacket(int, int count, uint8_t* buffer) override {
    std::unique_lock lock(mutex_);
    const size_t wanted = static_cast<size_t>(std::max(count, 0));
    ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms_), [&] { return answers_.size() >= wanted; });
    const size_t n = std::min(wanted, answers_.size());
    std::copy_n(answers_.begin(), n, buffer);
    answers_.erase(answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
  }

  int SetTimeout(int, int ms) override {
    std::lock_guard lock(mutex_);
    timeout_ms_ = ms < 0 ? 1 : ms;
    return 0;
  }
  // Every put has been executed already: there is nothing left to flush on the way out.
  int FlushTransmitBuffer(int, int) override { return 0; }
  int FlushReceiveBuffer(int, int) override {
    std::lock_guard lock(mutex_);
    answers_.clear();
    return 0;
  }

  DryRunFigures Figures() {
    std::lock_guard lock(mutex_);
    DryRunFigures f = figures_;
    f.seconds = static_cast<double>(board_.busy_time()) / kMicrosPerSecond;
    return f;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  emu::Board board_;
  std::deque<uint8_t> answers_;
  int timeout_ms_ = 0;
  DryRunFigures figures_;
};

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The files of a run as the control opens them: the snapshots.
struct SrecRun {
  std::string file;
  std::string param;  // "" for none
  std::string copy;   // "" for none
  bool compare;
};

int CallSrecMethod(const SrecRun& run) {
  if (run.compare) return flash::CompareSrecWithCfg(run.file.c_str(), OrNull(run.param), OrNull(run.copy));
  // As the verb picks it: without configuration files the default delays.
  if (run.param.empty() && run.copy.empty()) return flash::ProgramFromSrec(run.file.c_str());
  return flash::ProgramFromSrecWithCfg(run.file.c_str(), OrNull(run.param), OrNull(run.copy));
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// The values this board's run would set, with the serial number it would get if it started now.
void ShowValues(Report& report, const std::vector<files::ParameterValue>& values) {
  if (values.empty()) return;
  nlohmann::json object = nlohmann::json::object();
  std::string text;
  for (const files::ParameterValue& v : values) {
    object[v.name] = v.value;
    text += (text.empty() ? "" : ", ") + v.name + "=" + v.value;
  }
  report.Value("values", object, text);
}

}  // namespace

DryRunFigures CountRun(uint16_t device_type, const std::function<int()>& call) {
  CountingDriver driver(device_type);
  // The run's view would only draw a bar of a run that is not happening.
  flash::ProgressUi& ui = flash::CurrentProgressUi();
  flash::SetProgressUi(&flash::SilentProgressUi());
  int result;
  {
    link::ScopedDriver scoped(driver);
    result = call();
  }
  flash::SetProgressUi(&ui);
  DryRunFigures figures = driver.Figures();
  figures.result = result;
  return figures;
}

int DryRunVerb(Session& session, const std::string& method, std::vector<std::string> args, const LoadFiles& shown,
               const std::vector<files::ParameterValue>& values) {
  const control::MethodInfo* m = control::FindMethodByName(method);
  MethodInputs inputs;
  if (auto exit = inputs.Prepare(*m, args, session.options().output)) return *exit;
  if (auto exit = inputs.Judge(session.options().allow_unterminated, session.options().output)) return *exit;
  const SrecRun run{inputs.srec(), inputs.param(), inputs.copy(), method == "CompareSrecWithCfg"};
  if (!session.Open()) return kExitFailed;
  Report report(session.options().output);
  report.SetFile(shown.srec);
  ShowValues(report, values);
  // The loader reads the device type (and a copy file's values) from the target: reads only.
  auto image = files::NewFlashImage();
  flash::LinkTargetReader reader;
  files::LoadStop stop;
  int code = files::LoadSrecImage(reader, run.file.c_str(), OrNull(run.param), OrNull(run.copy), image.get(), &stop);
  if (code != 0) {
    int line = 0;
    const std::string stopped = StopFile(stop, shown, shown.srec, line);
    report.SetFile(stopped, line);
  } else if (!run.compare) {
    code = flash::ProgrammingVerdict(*image);
  }
  if (code != 0) {
    report.Result(code);
    return report.Finish();
  }
  report.Value("device_type", image->DeviceType, Hex16(static_cast<int16_t>(image->DeviceType)));
  report.Value("instruction_words", image->InstrByteCount / files::kInstrSlotBytes);
  report.Value("data_flash_bytes", image->DataFlashCount);
  const DryRunFigures f = CountRun(image->DeviceType, [&run] { return CallSrecMethod(run); });
  report.Value("packets", f.packets);
  report.Value("bytes_sent", f.bytes_sent);
  report.Value("answers", f.answers);
  report.Value("bytes_received", f.bytes_received);
  report.Value("seconds", f.seconds, Seconds(f.seconds) + " on a QD5140");
  // Against an erased chip a comparison differs by nature; a programming run must succeed.
  if (!run.compare && f.result != 0) report.Result(f.result);
  return report.Finish();
}

}  // namespace velto::cli
