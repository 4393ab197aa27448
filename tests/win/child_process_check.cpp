// platform::Child on Windows, run under Wine by cli_suite.sh: this program starts itself as the
// child, in one of the modes below, and checks what arrives. Arguments reach the child byte for
// byte through the command line's quoting, an extra pipe arrives as the child's descriptor 3,
// exit codes (a Ctrl-C's end counted as SIGINT's), both output pipes read at once, a kill and
// the guard of WaitFor, and no handle inherited but the child's own.
//
// Usage: velto_child_process_check              runs the checks: a PASS or FAIL line each, exit 1 on a failure
//        velto_child_process_check MODE ARGS... the child's side (see RunChild)
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/temp_files.h"

namespace {

using velto::platform::Child;
using velto::platform::ChildExit;
using velto::platform::ChildOptions;
using velto::platform::ChildStream;

constexpr int kOutcomeFd = 3;
constexpr int kGuardMs = 20000;       // against a hang, not a timing check
constexpr int kShortGuardMs = 200;    // a child that never ends outlives this
constexpr DWORD kWaitingChildMs = 60000;
constexpr size_t kReadChunk = 4096;
constexpr char kErrLine[] = "a line on stderr\n";
constexpr char kErrLineInTextMode[] = "a line on stderr\r\n";
constexpr int kInterruptedStatus = 130;
constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

int failures = 0;

void Report(bool ok, const std::string& name, const std::string& detail = {}) {
  std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), ok || detail.empty() ? "" : ": ", ok ? "" : detail.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[kReadChunk];
  int n;
  while ((n = ::_read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) shown += c == '\0' ? std::string("|") : std::string(1, c);
  return "[" + shown + "]";
}

// The child's side.
int RunChild(const std::string& mode, int argc, char** argv) {
  if (mode == "args") {  // each argument after the mode, NUL-ended, on descriptor 3
    std::string all;
    for (int i = 2; i < argc; ++i) all += std::string(argv[i]) + '\0';
    const bool written = ::_write(kOutcomeFd, all.data(), static_cast<unsigned>(all.size())) == static_cast<int>(all.size());
    return written ? 0 : 1;
  }
  if (mode == "exit" && argc > 2) ::ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
  if (mode == "wait") {
    ::Sleep(kWaitingChildMs);
    return 0;
  }
  if (mode == "copy") {  // standard input to standard output (binary), a line on stderr (text)
    ::_setmode(0, _O_BINARY);
    ::_setmode(1, _O_BINARY);
    const std::string in = ReadAll(0);
    ::_write(1, in.data(), static_cast<unsigned>(in.size()));
    std::fputs(kErrLine, stderr);
    return 0;
  }
  if (mode == "handle" && argc > 2) {  // exit 1 when the handle value is open here
    DWORD flags = 0;
    const auto value = static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 0));
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
  }
  return 2;
}

void ArgumentsArriveByteForByte(const std::string& self) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "with space", "tab\there", ""},
      {"quote\"inside", "\"", "say \"hi\""},
      {"C:\\dir\\file", "C:\\dir with space\\", "trailing\\\\", "\\\\server\\share\\"},
      {"a\\\"b", "a\\\\\"b", "\\\"", "end\\"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> child_args = {"args"};
    child_args.insert(child_args.end(), args.begin(), args.end());
    ChildOptions options;
    options.in = ChildStream::Null();
    options.out = ChildStream::Null();
    options.output_pipes_at = {kOutcomeFd};
    std::string error;
    Child child = Child::Start(self, child_args, options, &error);
    if (!child.started()) {
      Report(false, "arguments", "not started: " + error);
      continue;
    }
    std::string want;
    for (const std::string& a : args) want += a + '\0';
    const std::string got = ReadAll(child.output_pipe(0));
    const int status = child.WaitFor(kGuardMs).Status();
    Report(got == want && status == 0, "arguments " + Shown(want), "got " + Shown(got) + ", exit " + std::to_string(status));
  }
}

void ExitCodesComeBack(const std::string& self) {
  const struct {
    DWORD code;
    int status;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {130, 130}, {255, 255}, {4242, 4242}, {kControlCExit, kInterruptedStatus}};
  for (const auto& c : cases) {
    const auto finished = velto::platform::RunToEnd(self, {"exit", std::to_string(c.code)}, kGuardMs);
    Report(finished.exit == c.status, "exit code " + std::to_string(c.code), "status " + std::to_string(finished.exit));
  }
}

void AKillAndTheGuardEndAChild(const std::string& self) {
  Child killed = Child::Start(self, {"wait"});
  killed.Kill();
  const ChildExit exit = killed.Wait();
  Report(killed.ended() && !exit.exited && exit.signal == velto::platform::kKillSignal, "kill",
         "exited " + std::to_string(exit.exited) + ", signal " + std::to_string(exit.signal));
  Child guarded = Child::Start(self, {"wait"});
  const ChildExit guard = guarded.WaitFor(kShortGuardMs);
  Report(guarded.ended() && guard.Status() == -1, "the guard kills a child that does not end",
         "status " + std::to_string(guard.Status()));
}

void InputAndBothOutputsFlow(const std::string& self) {
  const std::string input = "bytes\r\nand \x1a more\n";
  std::string error, path;
  if (!velto::platform::MakePrivateFile("velto-child-input", path, &error)) {
    Report(false, "a file as standard input", error);
    return;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
  const auto from_file = velto::platform::RunToEnd(self, {"copy"}, kGuardMs, ChildStream::File(path));
  Report(from_file.exit == 0 && from_file.out == input && from_file.err == kErrLineInTextMode,
         "a file as standard input, both outputs read", "out " + Shown(from_file.out) + ", err " + Shown(from_file.err));
  ::DeleteFileA(path.c_str());
  const auto from_null = velto::platform::RunToEnd(self, {"copy"}, kGuardMs);
  Report(from_null.exit == 0 && from_null.out.empty(), "the null device as standard input", Shown(from_null.out));
}

void OnlyTheChildsOwnHandlesAreInherited(const std::string& self) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  const auto finished =
      velto::platform::RunToEnd(self, {"handle", std::to_string(reinterpret_cast<uintptr_t>(event))}, kGuardMs);
  Report(finished.exit == 0, "an inheritable handle of the parent stays out of the child",
         "status " + std::to_string(finished.exit));
  ::CloseHandle(event);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunChild(argv[1], argc, argv);
  const std::string self = velto::platform::SelfExecutablePath();
  ArgumentsArriveByteForByte(self);
  ExitCodesComeBack(self);
  AKillAndTheGuardEndAChild(self);
  InputAndBothOutputsFlow(self);
  OnlyTheChildsOwnHandlesAreInherited(self);
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
