// Child processes on Windows: CreateProcessW with the command line quoted as the child's C runtime
// parses it, anonymous pipes whose parent ends are the C runtime's descriptors, further pipes
// handed to the child's runtime as its inherited descriptors, only the child's own ends inherited
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), WaitForSingleObject and the exit code, TerminateProcess.
#include "platform/child_process.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/system_error_win.h"
#include "platform/text.h"
#include "platform/windows_command_line.h"

namespace velto::platform {
namespace {

constexpr wchar_t kNullDevice[] = L"NUL";
constexpr size_t kStandardStreams = 3;
// The flags of an inherited descriptor in the C runtime's table (its FOPEN and FPIPE): an open
// pipe in binary mode.
constexpr unsigned char kInheritedOpen = 0x01;
constexpr unsigned char kInheritedPipe = 0x08;
constexpr double kSecondsPerFileTimeTick = 1e-7;  // FILETIME counts 100 ns

std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// This program's executable, in full: its ANSI form loses the characters the code page lacks.
std::wstring SelfWidePath() {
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

// The path to start `program` from: this program's own path, when that is what is started, as
// the system gives it, so that a folder named outside the ANSI code page still works.
std::wstring ProgramPath(const std::string& program) {
  const std::wstring self = SelfWidePath();
  if (!self.empty() && program == WideToAnsi(std::u16string(self.begin(), self.end()))) return self;
  return Wide(program);
}

double Seconds(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<double>(ticks) * kSecondsPerFileTimeTick;
}

// How the process `process`, which has ended, ended.
ChildExit ExitOf(HANDLE process) {
  ChildExit exit;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return exit;
  FILETIME created, ended, kernel, user;
  if (::GetProcessTimes(process, &created, &ended, &kernel, &user)) exit.cpu_seconds = Seconds(kernel) + Seconds(user);
  if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
    exit.signal = kInterruptSignal;  // a Ctrl-C it had no handler for
    return exit;
  }
  exit.exited = true;
  exit.code = static_cast<int>(code);
  return exit;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

std::string Failure(const std::string& what) { return what + ": " + SystemErrorText(::GetLastError()); }

// The child's ends of its streams (inheritable handles, closed here once the child has them) and
// the parent's ends of its pipes (descriptors, handed out when the start succeeds).
class Plumbing {
 public:
  Plumbing() = default;
  ~Plumbing() {
    for (HANDLE h : child_ends_) ::CloseHandle(h);
    for (int* fd : parent_ends_) CloseFd(*fd);
  }
  Plumbing(const Plumbing&) = delete;
  Plumbing& operator=(const Plumbing&) = delete;

  // The child's handle for `stream` (null when the parent has no such standard stream to pass
  // on); `parent_end` receives a pipe's other end. False with the reason in `error`.
  bool Connect(const ChildStream& stream, DWORD standard, bool child_reads, int* parent_end, HANDLE* child_end,
               std::string* error) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE h = nullptr;
    switch (stream.kind) {
      case ChildStream::Kind::kInherit: {
        const HANDLE own = ::GetStdHandle(standard);
        if (own == nullptr || own == INVALID_HANDLE_VALUE) break;
        if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &h, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
          return Fail(Failure("cannot pass on a standard stream"), error);
        }
        break;
      }
      case ChildStream::Kind::kNull:
      case ChildStream::Kind::kFile: {
        const bool null = stream.kind == ChildStream::Kind::kNull;
        const std::wstring path = null ? std::wstring(kNullDevice) : Wide(stream.path);
        h = ::CreateFileW(path.c_str(), child_reads ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inheritable, child_reads || null ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (h == INVALID_HANDLE_VALUE) return Fail(Failure("cannot open " + (null ? "the null device" : stream.path)), error);
        break;
      }
      case ChildStream::Kind::kPipe:
        if (!Pipe(child_reads, parent_end, child_end)) return Fail(Failure("cannot make a pipe"), error);
        return true;
    }
    if (h) child_ends_.push_back(h);
    *child_end = h;
    return true;
  }

  // A pipe for the child to read (`child_reads`) or write, its other end a descriptor of ours.
  bool Pipe(bool child_reads, int* parent_end, HANDLE* child_end) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
    const HANDLE ours = child_reads ? write : read;
    *child_end = child_reads ? read : write;
    const int fd = ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)
                       ? ::_open_osfhandle(reinterpret_cast<intptr_t>(ours), (child_reads ? _O_WRONLY : _O_RDONLY) | _O_BINARY)
                       : -1;
    if (fd < 0) {
      ::CloseHandle(read);
      ::CloseHandle(write);
      return false;
    }
    *parent_end = fd;
    parent_ends_.push_back(parent_end);
    child_ends_.push_back(*child_end);
    return true;
  }

  const std::vector<HANDLE>& child_ends() const { return child_ends_; }
  // The start succeeded: the parent keeps its ends.
  void Keep() { parent_ends_.clear(); }

 private:
  static bool Fail(const std::string& why, std::string* error) {
    if (error) *error = why;
    return false;
  }

  std::vector<HANDLE> child_ends_;
  std::vector<int*> parent_ends_;
};

// The C runtime's table of inherited descriptors (STARTUPINFO's lpReserved2): a count, a flag
// byte per descriptor, then a handle per descriptor. The standard streams are left out of it
// (not open), so the child's runtime takes them from the standard handles.
std::vector<unsigned char> InheritedDescriptors(const std::vector<int>& at, const std::vector<HANDLE>& handles) {
  if (at.empty()) return {};
  const unsigned count = static_cast<unsigned>(*std::max_element(at.begin(), at.end())) + 1;
  std::vector<unsigned char> flags(count, 0);
  std::vector<HANDLE> table(count, INVALID_HANDLE_VALUE);
  for (size_t i = 0; i < at.size(); ++i) {
    flags[static_cast<size_t>(at[i])] = kInheritedOpen | kInheritedPipe;
    table[static_cast<size_t>(at[i])] = handles[i];
  }
  std::vector<unsigned char> block(sizeof count + count + count * sizeof(HANDLE));
  std::memcpy(block.data(), &count, sizeof count);
  std::memcpy(block.data() + sizeof count, flags.data(), count);
  std::memcpy(block.data() + sizeof count + count, table.data(), count * sizeof(HANDLE));
  return block;
}

// Only `handles` are inherited, whatever else the parent holds open as inheritable.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  ~InheritOnly() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  // False when the list could not be made (GetLastError tells why).
  bool ready() const { return handles_.empty() || list_ != nullptr; }
  bool inherits() const { return !handles_.empty(); }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts `program` on the standard handles given, with the C runtime's inherited descriptors
// `descriptors` and no handle inherited but those `inherited` lists.
bool CreateChild(const std::string& program, const std::vector<std::string>& args,
                 const HANDLE (&standard)[kStandardStreams], std::vector<unsigned char>& descriptors,
                 const InheritOnly& inherited, PROCESS_INFORMATION& process) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0];
  startup.StartupInfo.hStdOutput = standard[1];
  startup.StartupInfo.hStdError = standard[2];
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
  startup.StartupInfo.lpReserved2 = descriptors.empty() ? nullptr : descriptors.data();
  startup.lpAttributeList = inherited.list();
  const std::wstring path = ProgramPath(program);
  std::wstring line = Wide(WindowsCommandLine(program, args));
  const DWORD flags = inherited.inherits() ? EXTENDED_STARTUPINFO_PRESENT : 0;
  return ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherited.inherits(), flags, nullptr, nullptr,
                          &startup.StartupInfo, &process) != 0;
}

}  // namespace

Child Child::Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options,
                   std::string* error) {
  Child child;
  child.pipes_.assign(options.output_pipes_at.size(), -1);
  Plumbing plumbing;
  HANDLE in = nullptr, out = nullptr, err = nullptr;
  if (!plumbing.Connect(options.in, STD_INPUT_HANDLE, true, &child.in_, &in, error) ||
      !plumbing.Connect(options.out, STD_OUTPUT_HANDLE, false, &child.out_, &out, error) ||
      !plumbing.Connect(options.err, STD_ERROR_HANDLE, false, &child.err_, &err, error)) {
    return child;
  }
  std::vector<HANDLE> further;
  for (size_t i = 0; i < options.output_pipes_at.size(); ++i) {
    HANDLE h = nullptr;
    if (!plumbing.Pipe(false, &child.pipes_[i], &h)) {
      if (error) *error = Failure("cannot make a pipe");
      return child;
    }
    further.push_back(h);
  }
  std::vector<unsigned char> descriptors = InheritedDescriptors(options.output_pipes_at, further);
  const InheritOnly inherited(plumbing.child_ends());
  if (!inherited.ready()) {
    if (error) *error = Failure("cannot start a child");
    return child;
  }

  PROCESS_INFORMATION process{};
  const HANDLE standard[kStandardStreams] = {in, out, err};
  if (!CreateChild(program, args, standard, descriptors, inherited, process)) {
    if (error) *error = Failure("cannot start " + program);
    return child;
  }
  ::CloseHandle(process.hThread);
  plumbing.Keep();  // the child's ends go with `plumbing`, so that the pipes end when the child does
  child.process_ = process.hProcess;
  child.pid_ = static_cast<pid_t>(process.dwProcessId);
  return child;
}

void Child::Drop() {
  if (started() && !ended_) Kill();
  CloseAll();
  if (process_) ::CloseHandle(process_);
  process_ = nullptr;
}

// The console's Ctrl-C reaches every process attached to it; there is nothing to pass on.
void Child::PassInterrupt() const {}

bool Child::Reap(bool block) {
  const DWORD waited = ::WaitForSingleObject(process_, block ? INFINITE : 0);
  if (!block && waited != WAIT_OBJECT_0) return false;
  exit_ = ExitOf(process_);
  return true;
}

void Child::Kill() {
  if (!started() || ended_) return;
  const bool killed = ::TerminateProcess(process_, kSignalExitBase + kKillSignal) != 0;
  Wait();
  if (killed) exit_ = ChildExit{false, -1, kKillSignal, exit_.cpu_seconds};
}

pid_t Child::Release() {
  CloseAll();
  if (process_) ::CloseHandle(process_);
  process_ = nullptr;
  ended_ = true;
  return std::exchange(pid_, -1);
}

ChildExit WaitForPid(pid_t pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return {};
  ::WaitForSingleObject(process, INFINITE);
  const ChildExit exit = ExitOf(process);
  ::CloseHandle(process);
  return exit;
}

std::string SelfExecutablePath() {
  const std::wstring path = SelfWidePath();
  return path.empty() ? std::string() : WideToAnsi(std::u16string(path.begin(), path.end()));
}

std::optional<DescriptorUse> Descriptors() { return std::nullopt; }

}  // namespace velto::platform
