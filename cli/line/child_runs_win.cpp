// ChildRuns on Windows: CreateProcessW of this program's own executable, its stderr and its
// outcome channel on anonymous pipes (the only handles it inherits), each pipe read by a thread of
// its own into one queue that Wait takes from. The children share the parent's console, so each
// gets the console's Ctrl-C itself and takes it as Cancel.
#include "cli/line/child_runs.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/session/interrupt.h"
#include "cli/line/windows_command_line.h"
#include "platform/system_error_win.h"

namespace velto::cli {
namespace {

constexpr wchar_t kNullDevice[] = L"NUL";
constexpr DWORD kReadChunk = 4096;
constexpr char kOutcomeOption[] = "--outcome-fd";

// Arguments as the C runtime's argv has them (the ANSI code page), so that the child's argv is the
// parent's.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// The path of this program's executable, so that a child is the same build whatever PATH says.
std::wstring SelfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Closes a handle when it goes out of scope, unless released.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  void Reset() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits and whose read end stays the parent's.
bool ChildWritePipe(OwnedHandle& read, OwnedHandle& write) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!::CreatePipe(read.out(), write.out(), &inheritable, 0)) return false;
  return ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

int OpenOutcomeChannel(int passed) {
  return ::_open_osfhandle(static_cast<intptr_t>(passed), _O_WRONLY | _O_BINARY);
}

// What the reader threads and Wait share, under `lock`.
struct ChildRuns::Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<ChildEvent> lines;
  size_t drained = 0;  // children whose both pipes have ended and that are not reaped yet
};

struct ChildRuns::Child {
  HANDLE process = nullptr;
  std::thread err_reader;
  std::thread outcome_reader;
  // Under Shared::lock:
  std::string partial;  // a stderr line not yet ended
  std::string outcome_text;
  int open_pipes = 2;
  bool ended = false;  // reaped, its threads joined
};

namespace {

void PushLine(ChildRuns::Shared& shared, size_t index, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a text-mode stderr's line end
  shared.lines.push_back({ChildEvent::Kind::kLine, index, std::move(line)});
}

// Reads one of a child's pipes to its end; stderr is cut into lines as they come.
void ReadPipe(HANDLE pipe, bool is_err, size_t index, ChildRuns::Child& child, ChildRuns::Shared& shared) {
  char buffer[kReadChunk];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!is_err) {
      child.outcome_text.append(buffer, got);
      continue;
    }
    child.partial.append(buffer, got);
    size_t line_end;
    while ((line_end = child.partial.find('\n')) != std::string::npos) {
      PushLine(shared, index, child.partial.substr(0, line_end));
      child.partial.erase(0, line_end + 1);
    }
    shared.changed.notify_all();
  }
  ::CloseHandle(pipe);
  std::lock_guard<std::mutex> hold(shared.lock);
  if (is_err && !child.partial.empty()) {
    PushLine(shared, index, child.partial);
    child.partial.clear();
  }
  if (--child.open_pipes == 0) ++shared.drained;
  shared.changed.notify_all();
}

// The child's exit code, once it has exited; its threads are done with it.
int Reap(ChildRuns::Child& c) {
  c.err_reader.join();
  c.outcome_reader.join();
  ::WaitForSingleObject(c.process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(c.process, &code);
  ::CloseHandle(c.process);
  c.process = nullptr;
  // Ended by a Ctrl-C it had no handler for yet: the status a POSIX child ended by SIGINT has.
  return code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) ? kExitInterrupted : static_cast<int>(code);
}

}  // namespace

ChildRuns::ChildRuns() : shared_(std::make_unique<Shared>()) {}

ChildRuns::~ChildRuns() {
  for (auto& c : children_) {
    if (c->ended) continue;
    ::TerminateProcess(c->process, 1);  // its pipes end with it, and the readers with them
    Reap(*c);
  }
}

std::optional<size_t> ChildRuns::Start(const std::vector<std::string>& args, std::string* error) {
  const auto fail = [error](const std::string& what) {
    if (error) *error = what + ": " + platform::SystemErrorText(::GetLastError());
    return std::nullopt;
  };
  OwnedHandle err_read, err_write, outcome_read, outcome_write;
  if (!ChildWritePipe(err_read, err_write) || !ChildWritePipe(outcome_read, outcome_write)) return fail("cannot make a pipe");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  OwnedHandle null_device(::CreateFileW(kNullDevice, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_device.get()) return fail("cannot open the null device");

  // The outcome channel is a handle here, not descriptor kOutcomeFd: its value goes in its place.
  std::vector<std::string> child_args = args;
  for (size_t i = 0; i + 1 < child_args.size(); ++i) {
    if (child_args[i] != kOutcomeOption) continue;
    child_args[i + 1] = std::to_string(reinterpret_cast<uintptr_t>(outcome_write.get()));
    break;
  }
  const std::wstring self = SelfPath();
  if (self.empty()) return fail("cannot find this program's path");
  std::wstring line = Widen(WindowsCommandLine(Narrow(self), child_args));

  // Only these handles are inherited, whatever else the parent holds open as inheritable.
  HANDLE inherited[] = {null_device.get(), err_write.get(), outcome_write.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return fail("cannot start a child");
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    ::DeleteProcThreadAttributeList(attributes);
    return fail("cannot start a child");
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = null_device.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD start_error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) {
    ::SetLastError(start_error);
    return fail("cannot start " + Narrow(self));
  }
  ::CloseHandle(process.hThread);
  // The parent's copies of the child's ends go now, so that the pipes end when the child does.
  err_write.Reset();
  outcome_write.Reset();
  null_device.Reset();

  const size_t index = children_.size();
  auto child = std::make_unique<Child>();
  child->process = process.hProcess;
  Child& c = *child;
  Shared& shared = *shared_;
  children_.push_back(std::move(child));
  c.err_reader = std::thread(ReadPipe, err_read.Release(), true, index, std::ref(c), std::ref(shared));
  c.outcome_reader = std::thread(ReadPipe, outcome_read.Release(), false, index, std::ref(c), std::ref(shared));
  return index;
}

std::vector<ChildEvent> ChildRuns::Wait(int timeout_ms) {
  std::vector<ChildEvent> events;
  std::vector<size_t> drained;
  {
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (running() == 0) return events;
    shared_->changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                              [&] { return !shared_->lines.empty() || shared_->drained > 0; });
    events.assign(shared_->lines.begin(), shared_->lines.end());
    shared_->lines.clear();
    // Every line of a drained child is in `events` already: its end comes after them.
    for (size_t i = 0; i < children_.size(); ++i) {
      if (!children_[i]->ended && children_[i]->open_pipes == 0) drained.push_back(i);
    }
    shared_->drained -= drained.size();
  }
  for (size_t i : drained) {
    Child& c = *children_[i];
    const int exit = Reap(c);
    c.ended = true;
    events.push_back({ChildEvent::Kind::kEnded, i, c.outcome_text, exit});
  }
  return events;
}

// Nothing to pass on: each child has had the console's Ctrl-C itself.
void ChildRuns::InterruptAll() {}

// Handles know no limit as small as a descriptor limit: every board may run.
size_t ChildRuns::MostAtOnce() const { return SIZE_MAX; }

size_t ChildRuns::running() const {
  size_t count = 0;
  for (const auto& c : children_) count += c->ended ? 0 : 1;
  return count;
}

}  // namespace velto::cli
